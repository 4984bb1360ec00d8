// A stop signal (a logout, `kill`) ends the program as Exit does: a change still waiting for its
// delayed save is written on the way out.
#include "main/shell/quit_on_stop_requests.hpp"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "back_function/config/json_text.hpp"
#include "main/shell/App.hpp"
#include "main/desktop/DesktopPage.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;

TEST(StopRequest, ASignalQuitsAsExitDoesAndWritesTheSaveStillPending) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    test::ScopedEnv home("HOME", dir.path().string());
    auto app = std::make_unique<App>(AppOptions{.start_services = false, .show_tray = false});
    const auto watcher = quit_on_stop_requests(app);
    auto* desktop = app->page<DesktopPage>(QStringLiteral("DesktopPage"));
    ASSERT_TRUE(desktop);
    desktop->add_new_zone(); // saved 1.5 s after the last change, unless the program ends first
    ASSERT_FALSE(fs::exists(dir / DesktopPage::config_file));

    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    QTimer::singleShot(5000, [] { QApplication::exit(1); }); // a guard, should the signal be lost
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(fs::exists(dir / DesktopPage::config_file)) << "the delay ran out: the test shows nothing";
    EXPECT_TRUE(app->stop_services());
    app.reset();
    const auto saved = config::parse_json_text(test::read_file(dir / DesktopPage::config_file));
    EXPECT_EQ(saved["desktop_zones"].size(), 1u);
}

} // namespace
} // namespace tessaly
