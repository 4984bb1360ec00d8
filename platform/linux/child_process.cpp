/*
 * Runs a program as a child and exchanges lines of text with it over one socket, which serves as
 * the child's standard input and output at once. spawn_child() makes the socket pair and hands the
 * parent's end and the process id to a LinuxChild, which reads and writes against deadlines. The
 * destructor and a read that finds the channel ended both go through kill(), which drops the
 * channel and reaps the process. A child that does not die in time goes on a shared list that the
 * next spawn works through.
 */
#include "platform/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/line_buffer.hpp"
#include "platform/linux/unique_fd.hpp"

// POSIX leaves this declaration to the program; spawn_child() passes it on, so the child inherits
// the environment.
extern char** environ;

namespace tessaly::platform {
namespace {

using Clock = std::chrono::steady_clock;
// 64 MiB. Bounds the memory that a child can make read_line() hold by sending text without a line
// end.
constexpr std::size_t MAX_LINE = std::size_t{64} << 20;

// Owns a list of file actions for posix_spawn. It is destroyed only when its init succeeded, and
// not copyable because a copy would destroy it twice.
class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&a_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&a_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&a_) == 0; }
    ~SpawnAttributes() {
        if (ok_) ::posix_spawnattr_destroy(&a_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &a_; }

private:
    posix_spawnattr_t a_{};
    bool ok_ = false;
};

// Children killed while stuck in the kernel (a file on a dead network mount) cannot be reaped at
// once; they wait here and are reaped at a later spawn or kill, never by a blocking wait.
std::mutex unreaped_mutex;
// Guarded by unreaped_mutex. Shared by the process because a child can outlast the LinuxChild that
// gave up on it.
std::vector<pid_t> unreaped;

void reap_finished() {
    std::lock_guard lock(unreaped_mutex);
    std::erase_if(unreaped, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child to wait for, so the number must go too: the system
        // may give it to another process. A result of 0 (still running) keeps the entry.
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    // SIGKILL takes effect within microseconds unless the child sits in an uninterruptible wait.
    for (int waited_ms = 0; waited_ms < 2000; ++waited_ms) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Reaped, or nothing left to wait for. An interrupted call is repeated at once, without
        // the sleep.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(unreaped_mutex);
    unreaped.push_back(pid);
}

int remaining_ms(Clock::time_point end) {
    // Rounded up so that a remainder of 0.4 ms gives 1, not a 0 that would end the wait early. The
    // clamp turns a passed deadline into 0, since poll() takes a negative timeout as endless.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

Clock::time_point deadline_after(std::chrono::milliseconds timeout) {
    const auto now = Clock::now();
    // The room left on the clock, so that a huge timeout such as milliseconds::max() gives a far
    // deadline instead of overflowing into the past.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
    return now + std::min(timeout, limit);
}

// The parent's end is one side of a socket pair rather than two pipes: send() with MSG_NOSIGNAL
// reports a dead child as EPIPE instead of raising SIGPIPE in the whole program.
class LinuxChild final : public ChildProcess {
public:
    LinuxChild(pid_t pid, UniqueFd channel) : pid_(pid), channel_(std::move(channel)) {}
    ~LinuxChild() override { kill(); }
    LinuxChild(const LinuxChild&) = delete;
    LinuxChild& operator=(const LinuxChild&) = delete;

    std::int64_t id() const override { return pid_; }

    std::optional<std::chrono::milliseconds> cpu_time() const override {
        if (pid_ <= 0) return std::nullopt;
        // /proc/PID/stat: fields 14 and 15 (utime, stime) in clock ticks, after the name in parentheses.
        UniqueFd fd(::open(("/proc/" + std::to_string(pid_) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return std::nullopt;
        char buf[1024];
        const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
        if (n <= 0) return std::nullopt;
        buf[n] = '\0';
        // The last parenthesis, because the program's name may itself contain ')' or spaces.
        const char* p = std::strrchr(buf, ')');
        if (!p) return std::nullopt;
        unsigned long long utime = 0, stime = 0;
        // Skips the eleven fields 3 to 13, from the state letter on, to reach utime and stime.
        if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
            return std::nullopt;
        const long ticks = ::sysconf(_SC_CLK_TCK);
        if (ticks <= 0) return std::nullopt;
        // With 100 ticks a second, utime 150 and stime 50 give 200 * 1000 / 100 = 2000 ms.
        return std::chrono::milliseconds((utime + stime) * 1000 / static_cast<unsigned long long>(ticks));
    }

    // Sends the line and its line end under one deadline, however many pieces the socket takes it
    // in. True means that the system accepted all bytes, not that the child has read them.
    bool write_line(std::string_view line, std::chrono::milliseconds timeout) override {
        if (!channel_) return false;
        std::string data(line);
        data.push_back('\n');
        const auto end = deadline_after(timeout);
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n =
                ::send(channel_.get(), data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket's buffer is full until the child reads. After the poll, whether it
                // reported room or ran out of time, the loop tries send() once more before this
                // check gives up.
                const int left = remaining_ms(end);
                if (left == 0) return false;
                pollfd p{channel_.get(), POLLOUT, 0};
                if (::poll(&p, 1, left) < 0 && errno != EINTR) return false;
                continue;
            }
            return false; // EPIPE, ECONNRESET: the child is gone
        }
        return true;
    }

    ReadResult read_line(std::string& line, std::chrono::milliseconds timeout) override {
        const auto end = deadline_after(timeout);
        for (;;) {
            // Looked at before the channel, so lines already received are handed out without
            // waiting. One recv() may bring several lines, and later calls return the rest.
            if (pending_.take_line(line)) return ReadResult::Line;
            if (!channel_) return ReadResult::Closed;
            if (pending_.size() > MAX_LINE) {
                kill();
                return ReadResult::Closed;
            }
            pollfd p{channel_.get(), POLLIN, 0};
            // A timeout of 0 still polls once and so picks up output that is already there.
            const int r = ::poll(&p, 1, remaining_ms(end));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) return ReadResult::TimedOut;
            char buffer[1 << 16];
            // Does not block even if the poll's readiness proves false. A failed poll becomes -1
            // with its errno intact and shares the error handling below.
            const ssize_t n = r < 0 ? -1 : ::recv(channel_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                pending_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // Text after the last line end is dropped here, as kill() clears what is pending.
            kill(); // end of output, or the channel failed: the child is of no further use
            return ReadResult::Closed;
        }
    }

    void kill() override {
        channel_.reset();
        pending_.clear();
        // Zeroing the id makes further calls harmless, such as the destructor's after a failed
        // read. Until it is reaped the child keeps its number, so the signal cannot reach another
        // process.
        if (pid_ > 0) kill_and_reap(std::exchange(pid_, 0));
    }

private:
    pid_t pid_;
    UniqueFd channel_;
    LineBuffer pending_;
};

} // namespace

std::unique_ptr<ChildProcess> spawn_child(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments, const ChildOptions&) {
    reap_finished();
    int ends[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile. The copies
    // that dup2 makes for the child do not carry the flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    UniqueFd parent_end(ends[0]);
    UniqueFd child_end(ends[1]);

    // The parent runs many threads, so the child is made by posix_spawn (no code runs between fork
    // and exec) and keeps only its three standard streams, whatever other threads have opened.
    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return nullptr;
    // The actions run in the order added: closing everything from descriptor 3 up must come last,
    // or it could close the child's end before it is duplicated.
    if (::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), STDIN_FILENO) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), STDOUT_FILENO) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0)
        return nullptr;
    // A clean signal state: the spawning thread may block signals, and SIGPIPE may be ignored.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The mask and the default set take effect only with their two flags set.
    if (::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0)
        return nullptr;

    const std::string path = program.string();
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers but does not change the strings. They point into `path`
    // and `arguments`, which both outlive the call.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ) != 0)
        return nullptr;
    return std::make_unique<LinuxChild>(pid, std::move(parent_end));
}

// Programs on Linux need no suffix such as ".exe".
std::string executable_file_name(std::string_view base) {
    return std::string(base);
}

// Lowers the soft limit on address space and returns the limit then in force, or 0 when there is
// none or it cannot be read. Passing 0 asks for no new cap. Sanitizer builds skip it because they
// reserve huge address ranges.
std::uint64_t limit_own_memory(std::uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)bytes;
    return 0;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    (void)bytes;
    return 0;
#endif
#endif
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return 0;
    // Never above a cap already in force.
    rlim_t cap = bytes == 0 ? RLIM_INFINITY : static_cast<rlim_t>(bytes);
    if (limit.rlim_max != RLIM_INFINITY) cap = std::min(cap, limit.rlim_max);
    // With a soft limit of 2 GiB, a request for 4 GiB gives a cap of 2 GiB and nothing is set.
    if (limit.rlim_cur != RLIM_INFINITY) cap = std::min(cap, limit.rlim_cur);
    if (cap != limit.rlim_cur) {
        rlimit wanted{cap, limit.rlim_max};
        // The hard limit stays as it was. If the call fails, `limit` still holds the old values,
        // so the return value stays true.
        if (::setrlimit(RLIMIT_AS, &wanted) == 0) limit = wanted;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

// Linux makes no difference between text and binary streams.
void use_binary_standard_streams() {}

void end_with_parent() {
    const pid_t parent = ::getppid();
    // A watcher rather than PR_SET_PDEATHSIG, which fires when the spawning thread ends, not the parent.
    std::thread([parent] {
        for (;;) {
            // An orphaned process gets a new parent, so a changed id means the old one has ended.
            // _exit() leaves at once, without running static destructors under threads still at
            // work.
            if (::getppid() != parent) ::_exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }).detach();
}

} // namespace tessaly::platform
