/*
 * Builds a throwaway folder tree on a volume whose journal can be probed, runs the service and its
 * clients there as separate processes, and turns what they print into events that tests can wait
 * for. Each process has two reader threads that fill a shared text and line list under one mutex
 * and wake the waiting calls through a condition variable. The event helpers parse those lines as
 * JSON. The rig must be found available before anything is started, and on teardown the processes
 * end before their folder is removed.
 */
#include "tests/journald/service_rig.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "back_function/journal/path_conventions.hpp"
#include "platform/linux/mountinfo.hpp"
#include "platform/volume_journal.hpp"

extern char** environ;

namespace tessaly::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string mount_point_of(const fs::path& folder) {
    std::error_code ec;
    const std::string path = fs::canonical(folder, ec).string();
    std::string best;
    for (const auto& e : platform::linux_journal::parse_mountinfo(read_text("/proc/self/mountinfo"))) {
        const std::string& m = e.mount_point;
        // The longest mount point that is a whole-component prefix wins: for /tmp/x, "/tmp" beats
        // "/", while for /tmpfoo the character after "/tmp" is no slash, so "/" stays. Of equal
        // entries the later one is taken.
        if ((m == "/" || path == m || (path.starts_with(m) && path[m.size()] == '/')) &&
            m.size() >= best.size())
            best = m;
    }
    return best;
}

// Drops to the user for good: groups first, while that is still allowed.
bool become(const User& user) {
    // The user id goes last, because giving it up also gives up the right to change groups.
    // Setting the real, effective and saved ids leaves none to return to.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0 &&
           ::setresuid(user.uid, user.uid, user.uid) == 0;
}

void make_folder(const fs::path& p, mode_t mode, std::optional<User> owner = std::nullopt) {
    fs::create_directories(p);
    if (owner && ::chown(p.c_str(), owner->uid, owner->gid) != 0)
        throw std::runtime_error("chown " + p.string());
    // Creation is subject to the umask (01777 would become 0755 under 022), so the mode is set
    // explicitly.
    if (::chmod(p.c_str(), mode) != 0) throw std::runtime_error("chmod " + p.string());
}

} // namespace

int run_as(const User& user, const std::string& script) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!become(user)) ::_exit(126);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A script ended by a signal gives 128 plus its number, so SIGKILL (9) reads as 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Child::Child(std::vector<std::string> argv, std::optional<User> user, std::vector<std::string> env,
             const fs::path& dir) {
    // Everything the child needs is made before the fork: it only execs.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so "HOME=" in `env` replaces HOME but leaves a variable such as
        // HOMEPAGE alone.
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& mine : env)
            replaced = replaced || mine.starts_with(name);
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    // These arrays point into the strings of `argv` and `environment`, which must not change until
    // the exec.
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string where = dir.string();

    int out[2], err[2];
    // Close-on-exec keeps these ends out of other children, which would otherwise hold a pipe open
    // and keep its reader from seeing the end. The copies dup2 makes for 1 and 2 do not carry the
    // flag.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Done before the rights are dropped, so the test's own user must be able to enter the
        // folder. Codes 125, 126 and 127 tell a failed chdir, user change and exec apart.
        if (::chdir(where.c_str()) != 0) ::_exit(125);
        if (user && !become(*user)) ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_reader_ = std::thread([this, fd = out[0]] { gather(fd, true); });
    err_reader_ = std::thread([this, fd = err[0]] { gather(fd, false); });
}

Child::~Child() {
    // The process has to end before the joins, since a reader returns only when its pipe is closed
    // at the other end.
    if (pid_ > 0 && status_ < 0) kill_now();
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

void Child::gather(int fd, bool is_stdout) {
    char bytes[4096];
    std::string partial;
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n <= 0) break;
        // Taken after the read, so a silent process never blocks the waiting calls.
        std::lock_guard lock(mutex_);
        text_.append(bytes, static_cast<std::size_t>(n));
        if (is_stdout) {
            partial.append(bytes, static_cast<std::size_t>(n));
            // Only whole lines are published: "ab\ncd" gives "ab" now, and "cd" stays in `partial`
            // until its newline comes. An unfinished last line is found in `text_` alone.
            for (auto nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
                lines_.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
        }
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ++streams_ended_;
    changed_.notify_all();
}

bool Child::wait_for_line(const std::function<bool(const std::string&)>& match,
                          std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Kept across wake-ups, so a call tests each line once, beginning with those gathered before
    // it. `match` runs with the mutex held and must not call lines() or text().
    std::size_t checked = 0;
    return changed_.wait_for(lock, limit, [&] {
        for (; checked < lines_.size(); ++checked)
            if (match(lines_[checked])) return true;
        return false;
    });
}

bool Child::wait_for_text(const std::string& text, int times, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        // Counts afresh over everything since the start, so waiting for a second appearance means
        // asking for 2, not 1.
        int found = 0;
        for (auto at = text_.find(text); at != std::string::npos; at = text_.find(text, at + 1))
            ++found;
        return found >= times;
    });
}

std::vector<std::string> Child::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string Child::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void Child::kill_now() {
    // A status of 0 or more means the process was reaped and its id may belong to another by now;
    // a pid of -1 would signal every process. `status_` has no lock, so the calls that end or
    // await a process belong on one thread.
    if (pid_ <= 0 || status_ >= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
}

int Child::stop() {
    if (status_ < 0) {
        ::kill(pid_, SIGTERM);
        if (!wait_exit(10s)) kill_now();
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (status_ < 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        // Checked after waitpid, so even a limit of zero looks once.
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    {
        // What it wrote last is still in the pipes; a helper it left behind may hold them open.
        std::unique_lock lock(mutex_);
        // May add up to two seconds to the limit; the exit code is returned whether or not both
        // streams ended.
        changed_.wait_for(lock, 2s, [this] { return streams_ended_ == 2; });
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

ServiceRig::ServiceRig() {
    if (::geteuid() != 0) {
        unavailable_ = "needs root: the service's rights, and users to run the clients as";
        return;
    }
    std::error_code ec;
    // Stands as the reason unless a candidate below succeeds and clears it.
    unavailable_ = "no volume here supports fanotify filesystem marks with file handles";
    for (const fs::path& candidate : {fs::temp_directory_path(ec), fs::path(TESSALY_CLI).parent_path()}) {
        const std::string mount = mount_point_of(candidate);
        if (mount.empty() ||
            platform::system_journals().probe(mount).result != platform::JournalProbe::Result::Found)
            continue;
        std::random_device rd;
        // A top-level folder of its own, so storms elsewhere never mute it.
        const fs::path folder =
            fs::path(mount) / ("tessaly-jd-" + std::to_string(rd()) + std::to_string(rd()));
        if (journal::is_system_path(folder.string() + "/", journal::PathConventions::for_mount(mount)))
            continue;
        // False also when the folder exists already, so `root_` only ever names a folder made
        // here, which the destructor may delete.
        if (!fs::create_directory(folder, ec)) continue;
        root_ = folder;
        unavailable_.clear();
        break;
    }
    if (root_.empty()) return;
    make_folder(root_, 0711);
    make_folder(root_ / "run", 0755);
    bin_ = root_ / "bin";
    make_folder(bin_, 0755);
    // The file names are kept, because journald() and start_client() look the programs up by name
    // in `bin_`.
    for (const char* program : {TESSALY_JOURNALD, TESSALY_CLI})
        fs::copy_file(program, bin_ / fs::path(program).filename());
    make_folder(root_ / "ann-private", 0700, ANN);
    make_folder(root_ / "bob-private", 0700, BOB);
    make_folder(root_ / "shared", 01777);
    make_folder(root_ / "ann-home", 0700, ANN);
    make_folder(root_ / "bob-home", 0700, BOB);
}

ServiceRig::~ServiceRig() {
    clients_.clear();
    service_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
}

Child& ServiceRig::start_service(std::vector<std::string> extra_args) {
    std::vector<std::string> argv{journald().string(), "--socket", socket().string()};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    // The new process starts before the assignment destroys the old Child, so call kill_service()
    // first when restarting. References to the old Child end here.
    service_ = std::make_unique<Child>(argv, std::nullopt, std::vector<std::string>{}, root_);
    if (!service_->wait_for_text("serving"))
        throw std::runtime_error("the service did not start: " + service_->text());
    return *service_;
}

void ServiceRig::kill_service() {
    // The Child itself stays, so its output can still be read.
    if (service_) service_->kill_now();
}

Child& ServiceRig::start_client(const User& user, const std::string& home, const std::string& socket_path) {
    const std::string home_path = path(home);
    std::vector<std::string> argv{(bin_ / "tessaly-cli").string(), "journal", "--socket",
                                  socket_path.empty() ? socket().string() : socket_path};
    // Held by pointer, so references handed out earlier survive the vector's growth.
    clients_.push_back(std::make_unique<Child>(
        argv, user,
        std::vector<std::string>{"HOME=" + home_path, "XDG_DATA_HOME=" + home_path + "/.local/share"},
        home_path));
    Child& client = *clients_.back();
    if (!client.wait_for_text("] Journal OK"))
        throw std::runtime_error("the client did not start: " + client.text());
    return client;
}

std::vector<nlohmann::json> events_of(const Child& client) {
    std::vector<nlohmann::json> events;
    for (const auto& line : client.lines()) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        // Lines that are not JSON are passed over.
        if (!event.is_discarded()) events.push_back(std::move(event));
    }
    return events;
}

namespace {
bool matches(const nlohmann::json& e, const std::string& action, const std::string& src,
             const std::optional<std::string>& dest) {
    // A missing key reads as an empty string; without `dest` the destination is not compared.
    return e.value("action_type", "") == action && e.value("src_path", "") == src &&
           (!dest || e.value("dest_path", "") == *dest);
}
} // namespace

bool has_event(const Child& client, const std::string& action, const std::string& src,
               const std::optional<std::string>& dest) {
    for (const auto& e : events_of(client))
        if (matches(e, action, src, dest)) return true;
    return false;
}

bool wait_for_event(Child& client, const std::string& action, const std::string& src,
                    const std::optional<std::string>& dest, std::chrono::milliseconds limit) {
    return client.wait_for_line(
        [&](const std::string& line) {
            // Parses the line it is given, since events_of() would lock the mutex that
            // wait_for_line already holds.
            auto e = nlohmann::json::parse(line, nullptr, false);
            return !e.is_discarded() && matches(e, action, src, dest);
        },
        limit);
}

} // namespace tessaly::test
