#include "platform/display_mode.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace tessaly::platform {
namespace {

// The query announces the 116 leading bytes of DEVMODEA, up to the pixel size, yet systems
// write past what dmSize announces (Wine up to offset 123), so the whole structure is passed,
// with a guard after it that must come back untouched.
constexpr WORD ANNOUNCED_SIZE = 116;
static_assert(offsetof(DEVMODEA, dmPelsWidth) == 108 && offsetof(DEVMODEA, dmPelsHeight) == 112);
static_assert(sizeof(DEVMODEA) >= ANNOUNCED_SIZE + 8);

struct GuardedDevMode {
    DEVMODEA mode;
    std::array<unsigned char, 64> guard;
};
constexpr unsigned char GUARD_BYTE = 0xA5;

class WindowsDisplayMode : public DisplayMode {
public:
    DisplayModeSize current() const override {
        GuardedDevMode query{};
        query.guard.fill(GUARD_BYTE);
        query.mode.dmSize = ANNOUNCED_SIZE;
        query.mode.dmDriverExtra = 0; // no room for the driver's private data
        if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &query.mode))
            return {0, 0, "EnumDisplaySettingsA failed with error " + std::to_string(GetLastError())};
        if (!std::all_of(query.guard.begin(), query.guard.end(),
                         [](unsigned char b) { return b == GUARD_BYTE; }))
            return {0, 0, "EnumDisplaySettingsA wrote past the display-mode structure"};
        return {query.mode.dmPelsWidth, query.mode.dmPelsHeight, {}};
    }
};

} // namespace

std::unique_ptr<DisplayMode> make_display_mode() {
    return std::make_unique<WindowsDisplayMode>();
}

} // namespace tessaly::platform
