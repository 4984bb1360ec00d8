#pragma once

#include <memory>
#include <string>

namespace tessaly::platform {

// The size of the display's current mode in physical pixels, or why it could not be had.
struct DisplayModeSize {
    unsigned width = 0;
    unsigned height = 0;
    std::string error; // empty when the query succeeded
};

// The physical resolution of the current display mode, which display scaling does not shrink.
class DisplayMode {
public:
    virtual ~DisplayMode() = default;
    virtual DisplayModeSize current() const = 0;
};

// The running system's display mode. Ask it on the GUI thread.
std::unique_ptr<DisplayMode> make_display_mode();

} // namespace tessaly::platform
