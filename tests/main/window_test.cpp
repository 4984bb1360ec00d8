/*
 * Checks how the main window is hidden, shown again and started, with the tray icon and background
 * services switched off. Most tests bring the window into a state, send it through hide_window and
 * show_window, and compare the state or geometry afterwards. Window changes reach the application
 * through the event loop, so a state is awaited before the next step builds on it. The last test
 * needs no window and checks how a failed start is reported.
 */
#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Dialogs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {
using namespace std::chrono_literals;

class Window : public ::testing::Test {
protected:
    // The window is the last member, so it is built when the working folder is already the
    // temporary one.
    Window() : cwd_(dir_.path()) {}

    // Closes the window as its close button would, then brings it back as the tray does.
    void hide_and_show_from_the_tray() {
        // A failed ASSERT in here leaves just this helper; the calling test goes on to its own
        // checks.
        app_.hide_window();
        ASSERT_FALSE(app_.isVisible());
        app_.show_window();
        ASSERT_TRUE(test::wait_until([&] { return app_.isVisible(); }));
        // Visible comes before settled: the extra 50 ms let late size and state events arrive
        // before the caller compares.
        QTest::qWait(50);
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
    App app_{AppOptions{.start_services = false, .show_tray = false}};
};

TEST_F(Window, ReShownFromTheTrayAMaximisedWindowStaysMaximised) {
    app_.showMaximized();
    ASSERT_TRUE(test::wait_until([&] { return app_.isMaximized(); }));
    hide_and_show_from_the_tray();
    EXPECT_TRUE(app_.isMaximized());
}

TEST_F(Window, ReShownFromTheTrayANormalWindowKeepsItsPlaceAndSize) {
    app_.show();
    app_.setGeometry(QRect(140, 120, 900, 560));
    // The result is dropped on purpose: the ASSERT below repeats the comparison and prints the
    // actual geometry when it fails.
    test::wait_until([&] { return app_.geometry() == QRect(140, 120, 900, 560); });
    ASSERT_EQ(app_.geometry(), QRect(140, 120, 900, 560));
    hide_and_show_from_the_tray();
    EXPECT_FALSE(app_.isMaximized());
    EXPECT_EQ(app_.geometry(), QRect(140, 120, 900, 560));
}

TEST_F(Window, ReShownFromTheTrayAMinimisedWindowComesBackAsItWas) {
    app_.showMaximized();
    ASSERT_TRUE(test::wait_until([&] { return app_.isMaximized(); }));
    // Adds the minimised flag to the maximised one. Setting it alone would wipe the state that the
    // window has to come back to.
    app_.setWindowState(app_.windowState() | Qt::WindowMinimized);
    app_.show_window();
    EXPECT_TRUE(test::wait_until([&] { return !app_.isMinimized(); }));
    EXPECT_TRUE(app_.isMaximized());
}

TEST_F(Window, TheFirstWindowHasItsSizeWhereTheScreenHoldsIt) {
    // A precondition of the test: on a narrower screen the expected width of 1000 could not hold.
    ASSERT_GE(app_.screen()->availableGeometry().width(), 1000);
    EXPECT_EQ(app_.size(), QSize(1000, 600));
    EXPECT_EQ(app_.minimumSize(), QSize(800, 500));
}

TEST_F(Window, StartedInTheTrayWithoutATrayTheWindowComesUpAfterTheWait) {
    common::ConsoleCapture console;
    app_.start_in_tray(100ms);
    // Checked straight after the call, before events run, to show that the window waits out the
    // 100 ms.
    EXPECT_FALSE(app_.isVisible());
    EXPECT_TRUE(test::wait_until([&] { return app_.isVisible(); })); // the offscreen platform has no tray
    EXPECT_NE(console.out().find("No system tray has appeared"), std::string::npos);
}

TEST(StartupFailure, ShowsABoxOnlyWhereADisplayCanShowIt) {
    for (const bool display : {true, false}) {
        // Made anew in each round, so the request count starts at zero for both values of display.
        dialogs::ScopedResponder responder;
        testing::internal::CaptureStderr();
        App::report_startup_failure("cannot read the tile image /x/bin/Logs.png", display);
        // The text goes to standard error with and without a display; the box comes on top of it.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Tessaly cannot start: cannot read the tile image /x/bin/Logs.png\n");
        ASSERT_EQ(responder.requests().size(), display ? 1 : 0);
        if (display) {
            EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::Error);
            EXPECT_EQ(responder.requests()[0].title, "Tessaly cannot start");
            EXPECT_EQ(responder.requests()[0].text, "cannot read the tile image /x/bin/Logs.png");
        }
    }
}

} // namespace
} // namespace tessaly
