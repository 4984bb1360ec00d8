/*
 * Sends key events to the program's real window and checks where the focus or the current page
 * ends up, or that the event loop ends. Each test gets a fresh App that is shown and activated
 * first, because Qt gives widgets keyboard focus only in an active window. Tests then steer by
 * setting the focus or showing a page, and press() delivers the key to whichever widget has the
 * focus at that moment.
 */
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "main/shell/ActionTile.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Page.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {

// The shown and active window, as a user at the keyboard has it, over a fresh working folder.
class Keyboard : public ::testing::Test {
protected:
    Keyboard() : cwd_(dir_.path()), config_("XDG_CONFIG_HOME", (dir_ / "config").string()) {
        app_.show();
        app_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&app_));
    }
    ActionTile* tile(const QString& name) {
        return app_.frames.value("StartPage")->findChild<ActionTile*>("tile_" + name);
    }
    // Looks the focus up anew on each call, since the key before may have moved it. With no
    // focused widget the window itself gets the key, so shortcuts still have a target.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &app_;
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }

    // The order matters: the folder exists before the two guards use it, both are in place before
    // app_ is constructed, and app_ is destroyed first, while they still hold.
    test::TempDir dir_;
    test::ScopedCwd cwd_;
    test::ScopedEnv config_;
    App app_{AppOptions{.start_services = false, .show_tray = false}};
};

TEST_F(Keyboard, TabWalksTheTilesInTheirOrder) {
    const QStringList order{"Sort", "Rename", "Logs", "Automatization", "VIPs", "Desktop", "Settings"};
    tile(order.front())->setFocus();
    // The focus is checked before each Tab, so the seventh press leaves Settings and must wrap to
    // Sort; Backtab then has to wrap the other way, to Settings.
    for (const QString& name : order) {
        EXPECT_EQ(QApplication::focusWidget(), tile(name)) << name.toStdString();
        press(Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), tile(order.front())) << "Tab comes round to the first tile";
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), tile(order.back()));
}

struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
};

class KeysOnATile : public Keyboard, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeysOnATile, OpenItsPage) {
    tile("Logs")->setFocus();
    press(GetParam().key, GetParam().modifiers);
    EXPECT_EQ(app_.current_frame_name, "LogsPage");
}

// The keypad's Enter is a key of its own in Qt and carries KeypadModifier, so it needs a case
// besides Return.
INSTANTIATE_TEST_SUITE_P(Keys, KeysOnATile,
                         ::testing::Values(KeyCase{"Return", Qt::Key_Return, Qt::NoModifier},
                                           KeyCase{"Enter", Qt::Key_Enter, Qt::KeypadModifier},
                                           KeyCase{"Space", Qt::Key_Space, Qt::NoModifier}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keyboard, OtherKeysOnATileDoNothing) {
    tile("Logs")->setFocus();
    press(Qt::Key_Return, Qt::ControlModifier);
    press(Qt::Key_A);
    EXPECT_EQ(app_.current_frame_name, "StartPage");
}

class EscapeOnAPage : public Keyboard, public ::testing::WithParamInterface<const char*> {};

TEST_P(EscapeOnAPage, ActsAsItsReturnButton) {
    app_.show_frame(GetParam());
    common::ConsoleCapture console; // the settings page writes its line
    press(Qt::Key_Escape);
    EXPECT_EQ(app_.current_frame_name, "StartPage");
    press(Qt::Key_Escape); // the start page has no Return; Esc there changes nothing
    EXPECT_EQ(app_.current_frame_name, "StartPage");
}

INSTANTIATE_TEST_SUITE_P(Pages, EscapeOnAPage,
                         ::testing::Values("SortingPage", "RenamingMenu", "LogsPage", "AutomationPage",
                                           "VIPsPage", "DesktopPage", "SettingsMenu", "FillerPage"));

TEST_F(Keyboard, ReturnAndSpaceClickTheFocusedButtonOfAPage) {
    // Each pass shows the page again, because the key of the pass before led back to the start
    // page.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space)}) {
        app_.show_frame("VIPsPage");
        auto* back = app_.frames.value("VIPsPage")->findChild<QPushButton*>("returnButton");
        back->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), back);
        press(key);
        EXPECT_EQ(app_.current_frame_name, "StartPage") << key;
    }
}

TEST_F(Keyboard, AltRIsTheMnemonicOfReturn) {
    app_.show_frame("LogsPage");
    press(Qt::Key_R, Qt::AltModifier);
    // A mnemonic presses the button visibly before it clicks.
    test::wait_until([&] { return app_.current_frame_name == "StartPage"; });
    EXPECT_EQ(app_.current_frame_name, "StartPage");
}

TEST_F(Keyboard, CtrlQEndsTheProgram) {
    // The zero timer fires only once exec() is running; a quit requested before the loop starts
    // would have no effect. An ordinary quit makes exec() return 0, while the guard makes it
    // return 1 after three seconds instead of hanging.
    QTimer::singleShot(0, &app_, [this] { press(Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(3000, [] { QApplication::exit(1); }); // a guard, should the key be lost
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
} // namespace tessaly
