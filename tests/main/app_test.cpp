/*
 * Builds the application window, without a tray and mostly without services, and checks its page
 * stack, the order of on_hide and on_show, start-up failures, closing, quitting and deferred page
 * building. Pages are reached by name through the frames map and by index through the
 * QStackedLayout, and the tests require both to give the same widgets. The start-up tests repoint
 * the process-wide resource folder and put it back, since later tests in the same process build
 * windows from it. Tests that run the event loop arm a timer exiting with 1, so a refused quit
 * fails instead of hanging.
 */
#include "main/shell/App.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "main/shell/Page.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;

// Records the page protocol calls in one shared log.
class RecordingPage : public Page {
public:
    RecordingPage(App* app, QString name, QStringList* log)
        : Page(nullptr, app), name_(std::move(name)), log_(log) {}
    void on_show() override { log_->append(name_ + ".on_show"); }
    void on_hide() override { log_->append(name_ + ".on_hide"); }

private:
    QString name_;
    // Borrowed, not owned: two pages append to the same list, which is what makes the order of
    // calls between them visible.
    QStringList* log_;
};

// defer_pages keeps its default here, with which the tests find every page present as soon as the
// constructor returns.
AppOptions quiet() {
    return AppOptions{.start_services = false, .show_tray = false};
}

TEST(App, BuildsTheWindowWithEveryPageInOrder) {
    App app(quiet());
    EXPECT_EQ(app.windowTitle(), "Tessaly");
    EXPECT_EQ(app.size(), QSize(1000, 600));
    EXPECT_EQ(app.minimumSize(), QSize(800, 500));
    const QStringList expected{"StartPage",   "SortingPage",    "FillerPage",   "RenamingMenu", "LogsPage",
                               "DesktopPage", "AutomationPage", "SettingsMenu", "VIPsPage"};
    auto* stack = app.findChild<QStackedLayout*>();
    ASSERT_NE(stack, nullptr);
    // Asserted before the loop, because widget(i) is null past the last page and the loop
    // dereferences it.
    ASSERT_EQ(stack->count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(stack->widget(i)->objectName(), expected[i]);
        EXPECT_EQ(app.frames.value(expected[i]), stack->widget(i));
    }
    EXPECT_EQ(app.current_frame_name, "StartPage");
    EXPECT_EQ(stack->currentWidget(), app.frames.value("StartPage"));
}

TEST(App, ShowFrameHidesTheOldPageThenShowsTheNew) {
    App app(quiet());
    QStringList log;
    app.register_frame("A", new RecordingPage(&app, "A", &log));
    app.register_frame("B", new RecordingPage(&app, "B", &log));
    // StartPage is on top until now but is no RecordingPage, so nothing it is told gets logged and
    // the list begins with A.on_show.
    app.show_frame("A");
    app.show_frame("B");
    app.show_frame("B"); // the page on top is hidden and shown again
    EXPECT_EQ(log, (QStringList{"A.on_show", "A.on_hide", "B.on_show", "B.on_hide", "B.on_show"}));
    EXPECT_EQ(app.current_frame_name, "B");
    EXPECT_EQ(app.findChild<QStackedLayout*>()->currentWidget(), app.frames.value("B"));
}

TEST(App, EveryToolPageReturnsToTheStartPage) {
    App app(quiet());
    for (const char* name : {"SortingPage", "RenamingMenu", "LogsPage", "DesktopPage", "AutomationPage",
                             "VIPsPage", "FillerPage", "SettingsMenu"}) {
        app.show_frame(name);
        auto* back = app.frames.value(name)->findChild<QPushButton*>("returnButton");
        ASSERT_NE(back, nullptr) << name;
        // click() emits the signal before it returns, so the current page can be checked without
        // running an event loop.
        back->click();
        EXPECT_EQ(app.current_frame_name, "StartPage") << name;
    }
}

TEST(App, StartUpFailsOnAMissingTileImage) {
    test::TempDir dir;
    fs::create_directory(dir / "bin");
    // Everything in bin but Logs.png is copied. The next test starts with just the images and
    // azure.qss, so the missing tile is what makes this start fail.
    for (const auto& entry : fs::directory_iterator(fs::path(tessaly::test::source_dir()) / "bin"))
        if (entry.path().filename() != "Logs.png") fs::copy(entry.path(), dir / "bin");
    common::set_resource_folder(dir.path());
    EXPECT_THROW(App app(quiet()), StartupError);
    // EXPECT_THROW carries on after a failure, so this line is reached either way. An ASSERT above
    // would leave later tests reading from the temporary folder.
    common::set_resource_folder(tessaly::test::source_dir());
}

TEST(App, StartUpFailsOnAMissingThemeButNotOnAMissingWindowIcon) {
    test::TempDir dir;
    fs::create_directory(dir / "bin");
    // Only the images are copied, so the theme is absent on the first start. Adding azure.qss
    // alone makes the second start succeed, though whatever else bin holds is still missing.
    for (const auto& entry : fs::directory_iterator(fs::path(tessaly::test::source_dir()) / "bin"))
        if (entry.path().extension() == ".png") fs::copy(entry.path(), dir / "bin");
    common::set_resource_folder(dir.path());
    EXPECT_THROW(App app(quiet()), StartupError);
    fs::copy(fs::path(tessaly::test::source_dir()) / "bin" / "azure.qss", dir / "bin");
    EXPECT_NO_THROW(App app(quiet()));
    common::set_resource_folder(tessaly::test::source_dir());
}

TEST(App, ClosingWithoutATrayEndsTheProgramWithALine) {
    // The offscreen platform has no notification area.
    App app(quiet());
    app.show();
    common::ConsoleCapture console;
    // A QCloseEvent starts out accepted, so finding it not accepted below proves that the window
    // refused it and hid itself instead. No event loop runs here; the end of the program shows
    // only through the printed line.
    QCloseEvent close;
    QApplication::sendEvent(&app, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(app.isVisible());
    EXPECT_NE(console.out().find("No system tray is available"), std::string::npos);
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

TEST(App, QuitEndsTheEventLoopEvenThoughClosingOnlyHides) {
    App app(AppOptions{.start_services = false, .show_tray = false});
    app.show();
    bool returned = false;
    // The quit has to come from inside the loop, as asking Qt to quit before exec() has no effect.
    // A zero timer fires once the loop runs, and exit code 0 then tells this quit from the guard's
    // 1.
    QTimer::singleShot(0, &app, [&] { app.quit_app(); });
    QTimer::singleShot(2000, [&] { QApplication::exit(1); }); // a guard, should the quit be refused
    const int code = QApplication::exec();
    returned = true;
    EXPECT_TRUE(returned);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(app.isVisible());
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

TEST(App, ExitWithEveryServiceRunningEndsWithinASecond) {
    test::TempDir dir;
    // The working directory and HOME are redirected before the App is built, so its services start
    // inside the temporary folder. Being declared earlier, both guards are also undone only after
    // the App is destroyed.
    test::ScopedCwd cwd(dir.path());
    test::ScopedEnv home("HOME", dir.path().string());
    App app(AppOptions{.start_services = true, .show_tray = false});
    app.show();
    // The delay lets the services run for a while before they are told to stop.
    QTimer::singleShot(300, &app, [&] { app.quit_app(); });
    QTimer::singleShot(5000, [] { QApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    // The test measures no time itself: the result of stop_services() stands for every service
    // having ended, and the 5000 ms guard only bounds the whole run.
    EXPECT_TRUE(app.stop_services()) << "a service did not end within its second";
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

TEST(App, DeferredPagesComeInOrderOnceTheLoopRuns) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    App app(AppOptions{.start_services = false, .show_tray = false, .defer_pages = true});
    EXPECT_EQ(app.frames.keys(), QStringList{"StartPage"});
    EXPECT_EQ(app.current_frame_name, "StartPage");
    test::wait_until([&] { return app.frames.size() == 9; });
    // Asserted again after the wait, since the loop below dereferences nine widgets. The order is
    // read from the stack because it, unlike the map, is indexed by position.
    ASSERT_EQ(app.frames.size(), 9);
    auto* stack = app.findChild<QStackedLayout*>();
    const QStringList expected{"StartPage",   "SortingPage",    "FillerPage",   "RenamingMenu", "LogsPage",
                               "DesktopPage", "AutomationPage", "SettingsMenu", "VIPsPage"};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(stack->widget(i)->objectName(), expected[i]);
}

TEST(App, APageAskedForBeforeTheDeferredBuildBringsEveryPageAtOnce) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    App app(AppOptions{.start_services = false, .show_tray = false, .defer_pages = true});
    // No event loop has run since the constructor, so the deferred pages can come only from this
    // call. LogsPage is fifth in the order, yet all nine must exist afterwards, not just those up
    // to it.
    app.show_frame("LogsPage");
    EXPECT_EQ(app.frames.size(), 9);
    EXPECT_EQ(app.current_frame_name, "LogsPage");
}

} // namespace
} // namespace tessaly
