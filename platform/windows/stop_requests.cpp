#include "platform/stop_requests.hpp"

#include <atomic>
#include <cstdio>

#include <windows.h>

namespace tessaly::platform {
namespace {

// The console's control handler runs on a thread the system starts for each event.
struct Shared {
    std::function<void()> on_request;
    DWORD grace_ms = 0;
    HANDLE ended = nullptr; // set when the watcher is destroyed: the program has ended its work
    std::atomic<int> requests{0};
};
Shared* shared = nullptr;

BOOL WINAPI on_control(DWORD event) {
    Shared* state = shared;
    if (!state) return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // A second request meets the default handler, which ends the process.
    if (state->requests.fetch_add(1) > 0) return FALSE;
    state->on_request();
    // After a close, logoff or shutdown event returns, the system ends the process; so wait here
    // for the program to finish, and after Ctrl+C end one that is stuck.
    if (WaitForSingleObject(state->ended, state->grace_ms) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "Tessaly did not end within %lu ms of the request; ending now.\n",
                     state->grace_ms);
        std::fflush(stderr);
        ExitProcess(1);
    }
    return TRUE;
}

class ConsoleWatcher final : public StopRequests {
public:
    ConsoleWatcher(std::function<void()> on_request, std::chrono::milliseconds grace) : state_(new Shared) {
        state_->on_request = std::move(on_request);
        state_->grace_ms = static_cast<DWORD>(grace.count());
        state_->ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        shared = state_;
        SetConsoleCtrlHandler(on_control, TRUE);
    }
    ConsoleWatcher(const ConsoleWatcher&) = delete;
    ConsoleWatcher& operator=(const ConsoleWatcher&) = delete;
    ~ConsoleWatcher() override {
        SetConsoleCtrlHandler(on_control, FALSE);
        shared = nullptr;
        if (state_->ended) SetEvent(state_->ended);
        // A handler that is running keeps using the state until the process ends; only an
        // unused one is freed.
        if (state_->requests.load() == 0) {
            CloseHandle(state_->ended);
            delete state_;
        }
    }

private:
    Shared* state_;
};

} // namespace

std::unique_ptr<StopRequests> watch_stop_requests(std::function<void()> on_request,
                                                  std::chrono::milliseconds grace) {
    return std::make_unique<ConsoleWatcher>(std::move(on_request), grace);
}

} // namespace tessaly::platform
