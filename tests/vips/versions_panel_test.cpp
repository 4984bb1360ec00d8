// The Versions tab of the VIPs page, driven as a user would: list, compare, restore and undo,
// verify, the retention plan and what it would remove.
#include "main/vips/VersionsPanel.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QUrl>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/config/json_text.hpp"
#include "back_function/vips/backup.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/vips/RetentionDialog.hpp"
#include "main/vips/VIPsPage.hpp"
#include "main/vips/VersionDiffDialog.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::u8;
using vips::Json;

// Runs the event loop until the condition holds, because the page's work ends in events that a
// plain sleep would never deliver. It gives up after 1500 rounds of 10 ms, about 15 seconds plus
// the time spent in events, and looks one last time. A timeout only returns false, so the caller
// has to assert the result. The condition runs many times and may store what it found, as the
// dialog lookups below do.
template <class F> bool soon(F done) {
    for (int i = 0; i < 1500; ++i) {
        QCoreApplication::processEvents();
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    QCoreApplication::processEvents();
    return done();
}

class VersionsTab : public ::testing::Test {
protected:
    // The folder, working directory and environment are set by the member initializers, so they
    // already hold when the body makes the backups and builds the page. The relative names
    // vips_hashes.json and vips_config.json therefore land in the temporary folder.
    VersionsTab()
        : cwd(dir.path()), home("HOME", u8(dir / "home")),
          data("XDG_DATA_HOME", u8(dir / "home/.local/share")), state("XDG_STATE_HOME", u8(dir / "state")) {
        fs::create_directories(dir / "home/.local/share");
        const std::vector<std::string> drafts{"alpha\nbeta\ngamma\n", "alpha\nBETA\ngamma\n",
                                              "alpha\nBETA\ngamma\ndelta\n"};
        for (std::size_t n = 0; n < drafts.size(); ++n) {
            std::ofstream(file, std::ios::trunc) << drafts[n];
            // tm_year counts from 1900 and tm_mon stays 0, so the three drafts are stamped
            // 2025-01-02 at 00:00, 01:00 and 02:00. The tests rely on these stamps in file names
            // and list rows.
            std::tm t{};
            t.tm_year = 125;
            t.tm_mday = 2;
            t.tm_hour = static_cast<int>(n);
            // The returned events are dropped, so the history in the config starts empty and a
            // later entry can only come from the action under test.
            vips::create_backup_on_change({u8(file)}, u8(backups), "vips_hashes.json",
                                          vips::BackupOptions{.local_now = [t] { return t; }, .stop = {}});
        }
        Json record{{"enabled", true},
                    {"frequency", "Every 1 min"},
                    {"backups", true},
                    {"destination", u8(backups)},
                    {"history", Json::array()}};
        Json config = Json::object();
        config["settings"] = Json{{"is_active", false}};
        config["files"] = Json::object();
        config["files"][u8(file)] = record;
        // The temporary stream closes at the end of this statement, so the config is complete on
        // disk before the page is built.
        std::ofstream("vips_config.json") << config::json_text(config, 1);
        page = std::make_unique<VIPsPage>(nullptr, nullptr);
        panel().set_progress_delay(0);
        auto* tree = page->findChild<QTreeWidget*>(QStringLiteral("filesTree"));
        tree->setCurrentItem(tree->topLevelItem(0));
        page->findChild<QTabWidget*>(QStringLiteral("detailsTabs"))->setCurrentIndex(1);
        // Each test starts from a settled list of three versions. An EXPECT is used because ASSERT
        // macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(soon([&] { return versions()->topLevelItemCount() == 3 && !panel().busy(); }));
    }
    VersionsPanel& panel() { return page->versions(); }
    QTreeWidget* versions() { return page->findChild<QTreeWidget*>(QStringLiteral("versionsList")); }
    QPushButton* button(const char* name) { return page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Rows are newest first.
    void choose(int row) { versions()->setCurrentItem(versions()->topLevelItem(row)); }
    // A failed ASSERT here leaves only this helper, not the test that called it; the test then
    // goes on to its own wait.
    void click(const char* name) {
        auto* b = button(name);
        ASSERT_TRUE(b && b->isEnabled()) << name;
        b->click();
    }
    bool idle() {
        return soon([&] { return !panel().busy(); });
    }
    // Read anew from the file at each call, so the tests see what was saved and not what the page
    // holds in memory.
    Json history() const {
        return config::parse_json_text(
            test::read_file(dir / "vips_config.json"))["files"][u8(file)]["history"];
    }

    // The order matters: the members below take their paths from dir, and page comes last so that
    // it is destroyed first, while the folder, working directory and environment are still in
    // place.
    test::TempDir dir;
    test::ScopedCwd cwd;
    test::ScopedEnv home, data, state;
    fs::path file = dir.write("docs/notes.txt", "");
    fs::path backups = dir / "docs/Backups";
    std::unique_ptr<VIPsPage> page;
};

TEST_F(VersionsTab, ListsTheVersionsNewestFirstWithTheirSpace) {
    EXPECT_EQ(versions()->topLevelItem(0)->text(0), "2025-01-02 02:00:00");
    EXPECT_EQ(versions()->topLevelItem(2)->text(3), "first check");
    EXPECT_EQ(versions()->topLevelItem(1)->text(3), "content changed");
    EXPECT_EQ(versions()->topLevelItem(0)->text(2).size(), 12);
    EXPECT_FALSE(button("restoreVersionButton")->isEnabled()); // nothing chosen yet

    // Read again (a new copy came), the chosen version stays chosen.
    choose(1);
    panel().refresh();
    // The reading ends in the background, so the selection is looked at only when the panel is no
    // longer busy.
    ASSERT_TRUE(soon([&] { return !panel().busy(); }));
    ASSERT_EQ(versions()->selectedItems().size(), 1);
    EXPECT_EQ(versions()->selectedItems().front()->text(0), "2025-01-02 01:00:00");
    EXPECT_TRUE(button("restoreVersionButton")->isEnabled());
}

// Takes the URLs the page hands to the system's viewer.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // Called by name through the meta-object, so the name must match the string given to
    // setUrlHandler and the class needs Q_OBJECT and the moc include at the end.
    void open(const QUrl& url) { urls << url; }
};

TEST_F(VersionsTab, OpensAReadOnlyCopyOfTheVersionNeverTheBackup) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    choose(2);
    click("openVersionButton");
    ASSERT_TRUE(soon([&] { return !catcher.urls.isEmpty(); }));
    // The handler is set for the whole process, so it is taken off before later tests run.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const fs::path opened = catcher.urls.front().toLocalFile().toStdString();
    EXPECT_EQ(opened.filename(), "notes.txt");
    EXPECT_NE(opened.parent_path(), backups);
    EXPECT_EQ(test::read_file(opened), "alpha\nbeta\ngamma\n");
    // The mask drops everything but the rwx bits; what is left must be exactly 0444, with no write
    // bit even for the owner.
    EXPECT_EQ(fs::status(opened).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(VersionsTab, ComparesATextVersionWithTheCurrentFile) {
    std::ofstream(file, std::ios::trunc) << "alpha\nBETA\ngamma\ndelta\nepsilon\n";
    choose(2);
    click("compareVersionButton");
    VersionDiffDialog* diff = nullptr;
    ASSERT_TRUE(soon([&] { return (diff = panel().findChild<VersionDiffDialog*>()) != nullptr; }));
    // Row 2 is the oldest draft with three lines and the file now has five, hence -1,3 +1,5. Minus
    // lines come from the version and plus lines from the current file.
    EXPECT_EQ(diff->text(), "@@ -1,3 +1,5 @@\n alpha\n-beta\n+BETA\n gamma\n+delta\n+epsilon");
}

TEST_F(VersionsTab, ARestoreIsTakenBackByUndoLastRun) {
    // No version holds this text, so the restore has to keep it: three versions become four, and
    // undo brings them back to three.
    std::ofstream(file, std::ios::trunc) << "today\n";
    dialogs::ScopedResponder answers([](const dialogs::Request&) { return dialogs::Answer{.yes = true}; });
    choose(2);
    click("restoreVersionButton");
    ASSERT_TRUE(soon([&] { return test::read_file(file) == "alpha\nbeta\ngamma\n"; }));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(soon([&] { return versions()->topLevelItemCount() == 4; })); // "today" kept as a version
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(page->findChild<QListWidget*>(QStringLiteral("historyList"))->count(), 1);

    click("undoLastRunButton");
    ASSERT_TRUE(soon([&] { return test::read_file(file) == "today\n"; }));
    ASSERT_TRUE(soon([&] { return versions()->topLevelItemCount() == 3 && !panel().busy(); }));
}

TEST_F(VersionsTab, VerifyFindsADamagedBackupAndPutsItInTheHistory) {
    const fs::path victim = backups / "notes_20250102_010000.txt";
    const auto mtime = fs::last_write_time(victim);
    { std::fstream(victim, std::ios::in | std::ios::out).put('A'); }
    fs::last_write_time(victim, mtime);
    dialogs::ScopedResponder answers;
    click("verifyBackupsButton");
    ASSERT_TRUE(soon([&] { return !answers.requests().isEmpty(); }));
    EXPECT_EQ(answers.requests().front().kind, dialogs::Kind::Warning);
    EXPECT_TRUE(answers.requests().front().text.contains(QString::fromStdString(u8(victim))));
    ASSERT_EQ(history().size(), 1u);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(soon([&] { return versions()->topLevelItem(1)->text(3).contains("DAMAGED"); }));
}

TEST_F(VersionsTab, TheRetentionPlanShowsWhatItWouldRemoveAndIsSavedOffUntilChosen) {
    click("retentionButton");
    RetentionDialog* dialog = nullptr;
    ASSERT_TRUE(soon([&] { return (dialog = panel().findChild<RetentionDialog*>()) != nullptr; }));
    auto* removals = dialog->findChild<QListWidget*>(QStringLiteral("retentionRemovals"));
    // Versions of 2025 are far older than the default plan keeps: all but the newest would go.
    EXPECT_EQ(removals->count(), 2);
    // 3650 days reach back past January 2025 for years to come, so age removes nothing and only
    // the cap counts: three versions with a cap of two leave the oldest to go. The list follows
    // the boxes at once, without a wait.
    dialog->findChild<QSpinBox*>(QStringLiteral("everyDaysBox"))->setValue(3650);
    dialog->findChild<QSpinBox*>(QStringLiteral("maxVersionsBox"))->setValue(2);
    ASSERT_EQ(removals->count(), 1);
    EXPECT_TRUE(removals->item(0)->text().contains("notes_20250102_000000.txt"));
    dialog->findChild<QPushButton*>(QStringLiteral("retentionSave"))->click();
    const Json retention =
        config::parse_json_text(test::read_file(dir / "vips_config.json"))["settings"]["retention"];
    // Saved without touching the switch, so the numbers are stored but the plan stays off. The
    // prune button below still applies them.
    EXPECT_EQ(retention["enabled"], false);
    EXPECT_EQ(retention["max_versions"], 2);

    // Pruning removes exactly what the plan showed, into the recycle bin.
    dialogs::ScopedResponder answers([](const dialogs::Request&) { return dialogs::Answer{.yes = true}; });
    click("pruneButton");
    ASSERT_TRUE(soon([&] { return !fs::exists(backups / "notes_20250102_000000.txt"); }));
    EXPECT_TRUE(fs::exists(backups / "notes_20250102_010000.txt"));
    // This is the trash folder under the XDG_DATA_HOME that the fixture set, so the user's own
    // trash is not touched.
    EXPECT_TRUE(fs::exists(dir / "home/.local/share/Trash/files/notes_20250102_000000.txt"));
    ASSERT_TRUE(soon([&] { return versions()->topLevelItemCount() == 2 && !panel().busy(); }));
}

} // namespace
} // namespace tessaly

#include "versions_panel_test.moc"
