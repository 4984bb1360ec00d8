#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tessaly::platform {

// Watches for the system's requests that the program end: SIGTERM, SIGINT and SIGHUP on Linux (a
// logout, `kill`, Ctrl+C, a closed terminal); Ctrl+C, a closed console, logoff and shutdown on
// Windows. The first request calls `on_request` on a thread of the watcher's own, so that the
// program can end as its Exit does. A second request, or a program still running `grace` after
// the first, ends the process at once: a program stuck somewhere never outlives the request.
// The watcher's destruction means the program has ended its work; one watcher at a time.
class StopRequests {
public:
    virtual ~StopRequests() = default;
};

std::unique_ptr<StopRequests> watch_stop_requests(std::function<void()> on_request,
                                                  std::chrono::milliseconds grace);

} // namespace tessaly::platform
