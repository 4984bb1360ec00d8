#include "platform/stop_requests.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {
namespace {

constexpr std::array<int, 3> WATCHED{SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char STOP_WATCHING = 0;

// The write end of the self-pipe; the handler may only make async-signal-safe calls.
volatile sig_atomic_t pipe_in = -1;

void on_signal(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    if (pipe_in >= 0 && ::write(pipe_in, &byte, 1) < 0) {
        // Nothing to do in a handler; a full pipe already holds a request.
    }
    errno = saved;
}

// Waits up to `timeout` (negative: for ever) for one byte; -1 when none came.
int next_byte(int fd, int timeout_ms) {
    pollfd wanted{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&wanted, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        unsigned char byte = 0;
        const auto got = ::read(fd, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
}

class SignalWatcher final : public StopRequests {
public:
    SignalWatcher(UniqueFd out, UniqueFd in, std::function<void()> on_request,
                  std::chrono::milliseconds grace)
        : out_(std::move(out)), in_(std::move(in)) {
        pipe_in = in_.get();
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND: the second signal meets the default action and ends the process.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        for (std::size_t i = 0; i < WATCHED.size(); ++i)
            ::sigaction(WATCHED[i], &action, &previous_[i]);
        thread_ =
            std::thread([this, on_request = std::move(on_request), grace] { watch(on_request, grace); });
    }

    ~SignalWatcher() override {
        const unsigned char stop = STOP_WATCHING;
        while (::write(in_.get(), &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
        for (std::size_t i = 0; i < WATCHED.size(); ++i)
            ::sigaction(WATCHED[i], &previous_[i], nullptr);
        pipe_in = -1;
    }

private:
    void watch(const std::function<void()>& on_request, std::chrono::milliseconds grace) {
        const int first = next_byte(out_.get(), -1);
        if (first <= STOP_WATCHING) return;
        on_request();
        if (next_byte(out_.get(), static_cast<int>(grace.count())) == STOP_WATCHING) return;
        // Still running (or signalled again) well after the request: whatever holds it up, end now.
        std::fprintf(stderr, "Tessaly did not end within %lld ms of signal %d; ending now.\n",
                     static_cast<long long>(grace.count()), first);
        std::fflush(stderr);
        std::_Exit(128 + first);
    }

    UniqueFd out_;
    UniqueFd in_;
    std::array<struct sigaction, WATCHED.size()> previous_{};
    std::thread thread_;
};

} // namespace

std::unique_ptr<StopRequests> watch_stop_requests(std::function<void()> on_request,
                                                  std::chrono::milliseconds grace) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    return std::make_unique<SignalWatcher>(UniqueFd(ends[0]), UniqueFd(ends[1]), std::move(on_request),
                                           grace);
}

} // namespace tessaly::platform
