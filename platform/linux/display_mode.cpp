/*
 * Gives the primary screen's size in physical pixels, or zeros with a reason when no GUI
 * application or screen is there.
 */
#include "platform/display_mode.hpp"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace tessaly::platform {
namespace {

// Qt reports the screen in device-independent pixels; the ratio turns them back into real ones.
class ScreenDisplayMode : public DisplayMode {
public:
    DisplayModeSize current() const override {
        // The cast is also null when only a QCoreApplication runs.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return {0, 0, "no GUI application is running"};
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return {0, 0, "no screen is connected"};
        const QSize size = screen->size();
        const double ratio = screen->devicePixelRatio();
        // Rounding settles fractional ratios: a width of 1536 at 1.25 gives 1920. A negative size
        // counts as 0.
        return {static_cast<unsigned>(std::lround(std::max(0, size.width()) * ratio)),
                static_cast<unsigned>(std::lround(std::max(0, size.height()) * ratio)),
                {}};
    }
};

} // namespace

std::unique_ptr<DisplayMode> make_display_mode() {
    return std::make_unique<ScreenDisplayMode>();
}

} // namespace tessaly::platform
