/*
 * Drives the tray icon's context menu from code: a test looks up an entry by its text, triggers
 * it, and then checks the window, the icon or the saved JSON. The fixture builds the window on the
 * first call of app(), so a test can first write configuration files into the fresh working folder
 * or install a dialog responder. Check marks are read after aboutToShow has been raised, as they
 * would be for a user. Showing the window, replacing the icon and saving the desktop settings are
 * polled with wait_until, because they may finish after the trigger returns.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/config/profiles.hpp"
#include "main/shell/App.hpp"
#include "main/automation/AutomationPage.hpp"
#include "main/desktop/DesktopPage.hpp"
#include "main/shell/Dialogs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;

// A window with its tray icon but without the background services, in a fresh working folder.
class Tray : public ::testing::Test {
protected:
    // The folder is declared before the working-folder guard, so its path exists here. Destruction
    // runs in reverse: the window goes first, then the guard, then the folder.
    Tray() : cwd_(dir_.path()) {}

    App& app() {
        // Built on first use, so what a test puts into the folder or hooks up beforehand is in
        // place when the window starts.
        if (!app_) app_ = std::make_unique<App>(AppOptions{.start_services = false, .show_tray = true});
        return *app_;
    }
    // Looked up afresh on each call, because triggering a page entry replaces the icon and its
    // menu. A menu pointer kept across such a trigger must not be used.
    QMenu* menu() { return app().icon ? app().icon->contextMenu() : nullptr; }
    // Matches the exact text and returns the first hit, or null. The menu passed in must not be
    // null.
    QAction* action(QMenu* in, const QString& text) {
        for (QAction* a : in->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    QMenu* submenu(const QString& title) {
        QAction* a = action(menu(), title);
        return a ? a->menu() : nullptr;
    }
    // Opens the menu as the tray would and reads the check mark.
    bool checked(const QString& sub, const QString& text) {
        // Raises the signal by name, which runs the connected slots without popping up a menu that
        // would wait for input. A mark read without this could be the one from the last opening.
        QMetaObject::invokeMethod(submenu(sub), "aboutToShow");
        return action(submenu(sub), text)->isChecked();
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
    std::unique_ptr<App> app_;
};

TEST_F(Tray, MenuHoldsTheEntriesInOrder) {
    ASSERT_NE(menu(), nullptr);
    QStringList texts;
    // Separators have no useful text, so they become "-" and one list comparison covers both order
    // and grouping.
    for (QAction* a : menu()->actions())
        texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, (QStringList{"Tessaly", "-", "Sorting", "Renaming", "Log", "Automatization", "Desktop",
                                  "-", "VIPs", "-", "Settings", "About Tessaly", "-", "Exit"}));
    EXPECT_EQ(menu()->defaultAction(), action(menu(), "Tessaly"));
    QStringList automation, desktop;
    for (QAction* a : submenu("Automatization")->actions())
        automation << a->text();
    for (QAction* a : submenu("Desktop")->actions())
        desktop << a->text();
    EXPECT_EQ(automation, (QStringList{QString::fromUtf8("Open автоматизацію"), "Enable all folders"}));
    EXPECT_EQ(desktop, (QStringList{"Open desktop", "Enable sorting"}));
    EXPECT_TRUE(action(submenu("Automatization"), "Enable all folders")->isCheckable());
    EXPECT_TRUE(action(submenu("Desktop"), "Enable sorting")->isCheckable());
    EXPECT_EQ(app().icon->toolTip(), "Tessaly");
}

struct EntryCase {
    const char* submenu; // empty: the main menu
    const char* entry;
    const char* page;
};

class TrayEntries : public Tray, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TrayEntries, ShowThePageThenTheWindowAndAFreshIcon) {
    const auto& c = GetParam();
    app().hide();
    // An empty string starts with its terminating zero, so the test picks the main menu for it.
    QMenu* in = *c.submenu ? submenu(c.submenu) : menu();
    // Kept for the address comparison below and not dereferenced, since the old icon is gone by
    // then.
    QSystemTrayIcon* before = app().icon;
    action(in, QString::fromUtf8(c.entry))->trigger();
    // The page changes inside trigger(), while the window is still hidden. Showing it is left to
    // the event loop, which wait_until lets run.
    EXPECT_EQ(app().current_frame_name, c.page);
    EXPECT_EQ(app().icon, nullptr) << "the icon leaves the tray first";
    EXPECT_FALSE(app().isVisible());
    EXPECT_TRUE(test::wait_until([&] { return app().isVisible(); }));
    ASSERT_TRUE(test::wait_until([&] { return app().icon != nullptr; }));
    EXPECT_NE(app().icon, before);
    ASSERT_NE(menu(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TrayEntries,
    ::testing::Values(EntryCase{"", "Sorting", "SortingPage"}, EntryCase{"", "Renaming", "RenamingMenu"},
                      EntryCase{"", "Log", "LogsPage"},
                      EntryCase{"Automatization", "Open автоматизацію", "AutomationPage"},
                      EntryCase{"Desktop", "Open desktop", "DesktopPage"}, EntryCase{"", "VIPs", "VIPsPage"},
                      EntryCase{"", "Settings", "SettingsMenu"}));

TEST_F(Tray, DefaultEntryShowsTheWindowOnItsCurrentPage) {
    // Picks a page before hiding, so that a default entry that jumped to some start page would be
    // noticed.
    app().show_frame("VIPsPage");
    app().hide();
    action(menu(), "Tessaly")->trigger();
    EXPECT_TRUE(test::wait_until([&] { return app().isVisible(); }));
    EXPECT_EQ(app().current_frame_name, "VIPsPage");
}

// Builds one entry as a pair of path and record. With nullopt the record has no "settings" at all,
// which stands for a folder that was never configured.
Json folder(const std::string& path, std::optional<bool> enabled) {
    Json record = Json::object();
    if (enabled) record["settings"] = Json{{"enabled", *enabled}, {"frequency", "Every 1 min"}};
    record["rules"] = Json::array();
    return Json::array({path, record});
}

TEST_F(Tray, EnableAllFoldersFollowsAndSwitchesEveryFolder) {
    ASSERT_TRUE(config::writing_profs(
        "automation_config.json",
        Json::array({folder("/a", false), folder("/b", true), folder("/c", std::nullopt)})));
    // One enabled folder out of three is enough for the mark, so the first click below counts as
    // switching off.
    EXPECT_TRUE(checked("Automatization", "Enable all folders"));

    action(submenu("Automatization"), "Enable all folders")->trigger();
    Json saved = config::reading_profs(false, "automation_config.json");
    ASSERT_EQ(saved.size(), 3u);
    // This includes "/c", which had no settings before: the click has to create them, not skip the
    // folder.
    for (const auto& entry : saved)
        EXPECT_EQ(entry[1]["settings"]["enabled"], false) << entry.dump();
    EXPECT_FALSE(checked("Automatization", "Enable all folders"));

    action(submenu("Automatization"), "Enable all folders")->trigger();
    saved = config::reading_profs(false, "automation_config.json");
    for (const auto& entry : saved)
        EXPECT_EQ(entry[1]["settings"]["enabled"], true) << entry.dump();
    EXPECT_TRUE(checked("Automatization", "Enable all folders"));
    // Entry 0 is "/a", whose frequency was written by folder() and must survive two rewrites of
    // the file.
    EXPECT_EQ(saved[0][1]["settings"]["frequency"], "Every 1 min") << "other settings stay";
}

TEST_F(Tray, EnableAllFoldersWithNoFoldersWritesAnEmptyList) {
    EXPECT_FALSE(checked("Automatization", "Enable all folders"));
    action(submenu("Automatization"), "Enable all folders")->trigger();
    // Compares the raw text, which proves that the click wrote a file even though there was
    // nothing to switch.
    EXPECT_EQ(test::read_file("automation_config.json"), "[]");
    // The mark follows the folders, not the click: with none enabled it goes back to off.
    EXPECT_FALSE(checked("Automatization", "Enable all folders"));
}

TEST_F(Tray, EnableSortingAsksAndADeclineLeavesItOff) {
    // Answers dialogs in place of a user and records the requests. Without it the question would
    // wait for a click.
    dialogs::ScopedResponder no([](const dialogs::Request&) { return dialogs::Answer{.yes = false}; });
    EXPECT_FALSE(checked("Desktop", "Enable sorting"));
    action(submenu("Desktop"), "Enable sorting")->trigger();
    // One question for the click, and none for the opening of the menu that reads the mark.
    EXPECT_EQ(no.requests().size(), 1u);
    EXPECT_FALSE(checked("Desktop", "Enable sorting"));
    EXPECT_FALSE(app().get_desktop_sorting_state());
}

TEST_F(Tray, EnableSortingAcceptedSwitchesItOnAndSaves) {
    dialogs::ScopedResponder yes([](const dialogs::Request&) { return dialogs::Answer{.yes = true}; });
    action(submenu("Desktop"), "Enable sorting")->trigger();
    EXPECT_TRUE(checked("Desktop", "Enable sorting"));
    // The file may appear after the trigger returns, so its existence is awaited before it is
    // read.
    ASSERT_TRUE(test::wait_until([] { return fs::exists("desktop_config.json"); }));
    EXPECT_EQ(config::reading_profs(false, "desktop_config.json")["desktop_settings"]["enabled"], true);
}

TEST(TrayImage, FallsBackToTheSortImageThenToADrawnSquare) {
    test::TempDir dir;
    // The folder is empty, so no image file can be found and the icon has to be drawn.
    common::set_resource_folder(dir.path());
    EXPECT_TRUE(App::create_fallback_icon().size() == QSize(64, 64));
    const QImage drawn = App::create_fallback_icon();
    EXPECT_EQ(drawn.pixelColor(0, 0), QColor(100, 100, 255));
    EXPECT_EQ(drawn.pixelColor(15, 15), QColor(100, 100, 255));
    // The white square runs from pixel 16 to pixel 48 inclusive, 33 pixels each way, so 15 and 49
    // are the nearest blue ones on the diagonal.
    EXPECT_EQ(drawn.pixelColor(16, 16), QColor(255, 255, 255));
    EXPECT_EQ(drawn.pixelColor(48, 48), QColor(255, 255, 255));
    EXPECT_EQ(drawn.pixelColor(49, 49), QColor(100, 100, 255));

    fs::create_directory(dir / "bin");
    fs::copy(fs::path(tessaly::test::source_dir()) / "bin" / "Sort.png", dir / "bin" / "Sort.png");
    EXPECT_EQ(App::create_fallback_icon(),
              QImage(QString::fromStdString((dir / "bin" / "Sort.png").string())));
    // The resource folder is a process-wide setting. Left on the temporary folder, it would make
    // later tests in this process miss their images.
    common::set_resource_folder(tessaly::test::source_dir());
}

TEST_F(Tray, ExitEndsTheProgramFromTheHiddenWindow) {
    app().hide();
    // Queued so that it fires once exec() is running: a quit asked for before the loop starts has
    // no effect.
    QTimer::singleShot(0, &app(), [this] { action(menu(), "Exit")->trigger(); });
    // Ends a loop that "Exit" failed to stop, with code 1 so that the check below fails instead of
    // hanging.
    QTimer::singleShot(3000, [] { QApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
} // namespace tessaly
