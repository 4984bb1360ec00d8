// A burst of file creations spread over many folders, watched at once by the journal (a
// fanotify reader with its classification) and by `inotifywait -m -r`. Reports what each
// delivered, their CPU times and the journal's memory growth. Needs root and inotify-tools.
// The burst's folder is made at the top of the build folder's volume, outside the system and
// temporary folders the journal leaves out, and removed afterwards; inotifywait's output goes to
// the temporary folder.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "back_function/journal/classifier.hpp"
#include "back_function/journal/monitor.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "bench/result_line.hpp"
#include "platform/linux/mountinfo.hpp"
#include "platform/volume_journal.hpp"

namespace fs = std::filesystem;
using namespace tessaly;
using namespace std::chrono_literals;

namespace {

constexpr int FOLDERS = 1000, FILES_PER_FOLDER = 100;
constexpr const char* MEASURE = "journal: burst of 100,000 creations";

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long status_kb(const char* key) {
    std::istringstream in(read_text("/proc/self/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

double process_cpu_seconds(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double thread_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string mount_point_of(const fs::path& folder) {
    const std::string path = fs::canonical(folder).string();
    std::string best;
    for (const auto& e : platform::linux_journal::parse_mountinfo(read_text("/proc/self/mountinfo"))) {
        const std::string& m = e.mount_point;
        if ((m == "/" || path == m || (path.starts_with(m) && path[m.size()] == '/')) &&
            m.size() >= best.size())
            best = m;
    }
    return best;
}

// Creation records of the burst's own files ("bf_..."), counted from the raw read buffer.
std::size_t count_burst_creations(std::span<const std::byte> data) {
    std::size_t n = 0;
    for (std::size_t off = 8; off + 60 <= data.size();) {
        std::uint32_t len, reason;
        std::uint16_t name_len, name_off;
        std::memcpy(&len, data.data() + off, 4);
        std::memcpy(&reason, data.data() + off + 40, 4);
        std::memcpy(&name_len, data.data() + off + 56, 2);
        std::memcpy(&name_off, data.data() + off + 58, 2);
        if (len == 0 || off + len > data.size()) break;
        if ((reason & 0x100) && name_len >= 6) {
            const std::byte* name = data.data() + off + name_off;
            if (name[0] == std::byte{'b'} && name[2] == std::byte{'f'} && name[4] == std::byte{'_'}) ++n;
        }
        off += len;
    }
    return n;
}

} // namespace

int main() {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string mount = mount_point_of(build);
    auto& system = platform::system_journals();
    if (system.probe(mount).result != platform::JournalProbe::Result::Found) {
        std::fprintf(stderr, "The journal cannot run on %s here (rights or fanotify support missing).\n",
                     mount.c_str());
        tessaly::bench::print_skip(MEASURE, geteuid() == 0 ? "the journal cannot open " + mount + " here"
                                                           : "needs root (the journal's rights)");
        return 2;
    }
    std::random_device rd;
    const fs::path root = fs::path(mount) / ("tessaly-burst-" + std::to_string(rd()));
    fs::create_directory(root);
    const fs::path inotify_out =
        fs::temp_directory_path() / ("inotifywait-burst-" + std::to_string(rd()) + ".txt");

    // inotifywait, ready before the burst starts.
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return 1;
    const pid_t watcher = fork();
    if (watcher == 0) {
        const int out = ::open(inotify_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        execlp("inotifywait", "inotifywait", "-m", "-r", "-e", "create,delete,move", "--format", "%w%f %e",
               root.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err_pipe[1]);
    std::string banner;
    char ch;
    while (banner.find("Watches established") == std::string::npos && read(err_pipe[0], &ch, 1) == 1)
        banner += ch;
    if (banner.find("Watches established") == std::string::npos) {
        std::fprintf(stderr, "inotifywait did not start (install inotify-tools): %s\n", banner.c_str());
        tessaly::bench::print_skip(MEASURE, "inotifywait did not start (inotify-tools)");
        waitpid(watcher, nullptr, 0);
        fs::remove_all(root);
        fs::remove(inotify_out);
        return 2;
    }

    // The journal's reader: the same read, resolve and classify steps as a volume reader.
    const long rss_before_kb = status_kb("VmRSS:");
    std::atomic<std::size_t> journal_creations = 0, journal_events = 0;
    std::atomic<bool> refused = false, ready = false;
    std::atomic<double> journal_cpu = 0;
    std::jthread reader([&](std::stop_token stop) {
        journal::set_current_thread_name(journal::reader_thread_name(mount));
        auto opening = system.open(mount);
        if (!opening.journal || !opening.journal->query().empty()) {
            refused = true;
            ready = true;
            return;
        }
        journal::PathResolver resolver(opening.journal->file_ids(), false, journal::current_thread_name());
        journal::Classifier classifier(
            journal::PathConventions::for_mount(mount), resolver,
            [&](journal::JournalEvent&&) {
                ++journal_events;
                return true;
            },
            journal::system_clock(), journal::current_thread_name(), false);
        std::unique_ptr<std::byte[]> buffer(new std::byte[journal::READ_BUFFER_SIZE]);
        const std::span<std::byte> whole(buffer.get(), journal::READ_BUFFER_SIZE);
        const double cpu_start = thread_cpu_seconds();
        ready = true;
        while (!stop.stop_requested()) {
            auto r = opening.journal->read(whole, stop);
            if (r.status == platform::JournalRead::Status::Refused) {
                refused = true;
                break;
            }
            if (r.status != platform::JournalRead::Status::Data || r.bytes <= 8) continue;
            journal_creations += count_burst_creations(whole.first(r.bytes));
            classifier.process_read_buffer(whole.first(r.bytes));
        }
        journal_cpu = thread_cpu_seconds() - cpu_start;
    });
    while (!ready)
        std::this_thread::sleep_for(1ms);
    if (refused) {
        std::fprintf(stderr, "The journal did not open.\n");
        tessaly::bench::print_skip(MEASURE, "the journal did not open " + mount);
        kill(watcher, SIGTERM);
        waitpid(watcher, nullptr, 0);
        fs::remove_all(root);
        fs::remove(inotify_out);
        return 2;
    }
    const double watcher_cpu_start = process_cpu_seconds(watcher);

    // The burst, from a process of its own.
    const auto started = std::chrono::steady_clock::now();
    const pid_t burst = fork();
    if (burst == 0) {
        char path[4096];
        for (int d = 0; d < FOLDERS; ++d) {
            std::snprintf(path, sizeof path, "%s/bf_dir%04d", root.c_str(), d);
            mkdir(path, 0755);
            for (int f = 0; f < FILES_PER_FOLDER; ++f) {
                std::snprintf(path, sizeof path, "%s/bf_dir%04d/bf_%06d.txt", root.c_str(), d,
                              d * FILES_PER_FOLDER + f);
                const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) close(fd);
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(burst, &status, 0);
    const double burst_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Let both drain: wait until neither has delivered anything new for two seconds.
    const std::size_t expected = FOLDERS + std::size_t(FOLDERS) * FILES_PER_FOLDER;
    std::size_t last_journal = 0;
    std::uintmax_t last_size = 0;
    int quiet = 0;
    while (quiet < 20) {
        std::this_thread::sleep_for(100ms);
        std::error_code ec;
        const auto size = fs::file_size(inotify_out, ec);
        if (journal_creations == last_journal && size == last_size)
            ++quiet;
        else
            quiet = 0;
        last_journal = journal_creations;
        last_size = size;
    }
    const double watcher_cpu = process_cpu_seconds(watcher) - watcher_cpu_start;
    const long hwm_kb = status_kb("VmHWM:");
    kill(watcher, SIGTERM);
    waitpid(watcher, &status, 0);
    reader.request_stop();
    reader.join();

    std::size_t inotify_creations = 0;
    {
        std::ifstream in(inotify_out);
        std::string line;
        while (std::getline(in, line))
            if (line.find("CREATE") != std::string::npos && line.find("/bf_") != std::string::npos)
                ++inotify_creations;
    }
    fs::remove_all(root);
    fs::remove(inotify_out);

    const double growth_mb = double(hwm_kb - rss_before_kb) / 1024.0;
    std::printf("burst: %zu creations (%d folders x %d files + the folders) in %.2f s on %s\n", expected,
                FOLDERS, FILES_PER_FOLDER, burst_seconds, mount.c_str());
    std::printf("journal:     %zu creation records delivered, %zu events after classification and muting, "
                "queue overflow: %s\n",
                journal_creations.load(), journal_events.load(), refused ? "YES" : "no");
    std::printf("inotifywait: %zu creation events delivered\n", inotify_creations);
    std::printf("CPU: journal %.3f s, inotifywait %.3f s, ratio journal/inotifywait %.2f\n",
                journal_cpu.load(), watcher_cpu, watcher_cpu > 0 ? journal_cpu.load() / watcher_cpu : 0.0);
    std::printf("journal resident memory growth (peak): %.1f MB (limit 50 MB)\n", growth_mb);
    using tessaly::bench::print_result;
    print_result("journal burst: creations delivered (peer: inotifywait -m -r)",
                 double(journal_creations.load()), double(inotify_creations), "events",
                 "ours>=" + std::to_string(expected));
    print_result("journal burst: queue overflows", refused ? 1 : 0, std::nullopt, "count", "ours==0");
    print_result("journal burst: resident memory growth (peak)", growth_mb, std::nullopt, "MB", "ours<50");
    print_result("journal burst: CPU time (peer: inotifywait -m -r)", journal_cpu.load(), watcher_cpu, "s",
                 "ratio<1");
    const bool ok =
        !refused && journal_creations >= expected && growth_mb < 50 && journal_cpu.load() < watcher_cpu;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
