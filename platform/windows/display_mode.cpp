#include "platform/display_mode.hpp"

#include <windows.h>

#include <cstddef>

namespace tessaly::platform {
namespace {

// The leading part of DEVMODEA, up to the pixel size; the query fills only what dmSize announces.
struct DevModeHead {
    char dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    WORD dmOrientationToCollate[13];
    char dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
};
static_assert(sizeof(DevModeHead) == 116);
static_assert(offsetof(DevModeHead, dmPelsWidth) == 108 && offsetof(DevModeHead, dmPelsHeight) == 112);
static_assert(offsetof(DEVMODEA, dmPelsWidth) == 108 && offsetof(DEVMODEA, dmPelsHeight) == 112);

class WindowsDisplayMode : public DisplayMode {
public:
    DisplayModeSize current() const override {
        DevModeHead mode{};
        mode.dmSize = sizeof(DevModeHead);
        mode.dmDriverExtra = 0; // no room for the driver's private data
        if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, reinterpret_cast<DEVMODEA*>(&mode)))
            return {0, 0, "EnumDisplaySettingsA failed with error " + std::to_string(GetLastError())};
        return {mode.dmPelsWidth, mode.dmPelsHeight, {}};
    }
};

} // namespace

std::unique_ptr<DisplayMode> make_display_mode() {
    return std::make_unique<WindowsDisplayMode>();
}

} // namespace tessaly::platform
