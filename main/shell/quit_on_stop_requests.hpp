#pragma once

#include <memory>

#include "platform/stop_requests.hpp"

namespace tessaly {

class App;

// Makes the system's stop requests (a logout, `kill`, Ctrl+C) end the program as the tray's Exit
// does: the request is handed to the GUI thread, which quits through the window `app` holds at
// that moment (or ends the event loop while there is none yet), so that pending saves are written
// and the services stopped on the way out. Lives until the program has ended its work.
std::unique_ptr<platform::StopRequests> quit_on_stop_requests(const std::unique_ptr<App>& app);

} // namespace tessaly
