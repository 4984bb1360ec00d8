#include "main/vips/VIPsPage.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/profiles.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Dialogs.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vips::Json;

using test::u8;
QString q(const fs::path& p) {
    return QString::fromStdString(u8(p));
}

// Runs the event loop until `done` holds, for up to fifteen seconds.
template <class F> bool eventually(F done) {
    // 1500 pauses of 10 ms add up to the fifteen seconds; the time spent in events and in the
    // condition comes on top. Processing events before each check lets queued updates reach the
    // widgets.
    for (int i = 0; i < 1500; ++i) {
        QCoreApplication::processEvents();
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more round after the last pause, so a change made during that pause still counts.
    QCoreApplication::processEvents();
    return done();
}

// Builds the answer of a file or folder chooser; the other members keep their defaults.
dialogs::Answer chosen(const QString& text) {
    dialogs::Answer answer;
    answer.text = text;
    return answer;
}

dialogs::Answer yes_if(bool agree) {
    dialogs::Answer answer;
    answer.yes = agree;
    return answer;
}

// Reads the top-level items in display order, so comparing the result checks the order as well as
// the content.
QStringList rows(QTreeWidget* tree, int column) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(column);
    return out;
}

QStringList rows(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

class VipsPageTest : public ::testing::Test {
protected:
    VipsPageTest() : cwd(dir.path()) {}

    // The relative name resolves against the working directory, while saved() reads the same file
    // through dir. Both agree because the fixture moves into dir first.
    void write_config(const std::string& text) {
        std::ofstream("vips_config.json", std::ios::binary) << text;
    }
    // Parses the file afresh at each call, so a check sees what reached the disk and not what the
    // page holds in memory.
    Json saved() const { return config::parse_json_text(test::read_file(dir / "vips_config.json")); }

    // A quick pace, so a started service checks its files at once and often.
    static vips::MonitorOptions quick() {
        vips::MonitorOptions options;
        options.step = 20ms;
        return options;
    }

    // Building on first use lets a test prepare the config file or a responder beforehand. Later
    // calls return the same page, so a config written after the first call is not seen through
    // construction.
    VIPsPage& page() {
        if (!page_) page_ = std::make_unique<VIPsPage>(nullptr, nullptr, quick());
        return *page_;
    }
    template <class T> T* child(const char* name) {
        auto* widget = page().findChild<T*>(QString::fromLatin1(name));
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Picks the row by the full path in column 1, since two folders can hold files of the same
    // name. The ASSERT leaves this helper alone when it fails; the calling test goes on.
    void select(const fs::path& path) {
        auto* tree = child<QTreeWidget>("filesTree");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(1) == q(path)) tree->setCurrentItem(tree->topLevelItem(i));
        ASSERT_EQ(page().selected_file_path(), q(path));
    }

    // The order of these three members matters. cwd is built from dir, and destruction runs
    // backwards, so the page with its monitor goes first, then cwd, and the folder last.
    test::TempDir dir;
    test::ScopedCwd cwd;
    std::unique_ptr<VIPsPage> page_;
};

// No config file exists here, so this is the state of a first start: an empty table, a stopped
// service and the placeholder title.
TEST_F(VipsPageTest, ShowsItsControlsWithNothingSelected) {
    EXPECT_EQ(child<QPushButton>("serviceButton")->text(), "Start Service");
    EXPECT_EQ(child<QPushButton>("trackButton")->text(), "+ Track");
    EXPECT_EQ(child<QPushButton>("deleteButton")->text(), "Delete");
    EXPECT_EQ(child<QPushButton>("returnButton")->text(), "&Return");
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(0)");
    EXPECT_EQ(child<QLabel>("selectedTitle")->text(), "Select a file...");
    EXPECT_EQ(child<QGroupBox>("trackingSettings")->title(), "Tracking settings");
    auto* tree = child<QTreeWidget>("filesTree");
    EXPECT_EQ(tree->headerItem()->text(0), "File Name");
    EXPECT_EQ(tree->headerItem()->text(1), "Full Path");
    EXPECT_EQ(tree->header()->sectionSize(0), 200);
    EXPECT_EQ(tree->header()->sectionSize(1), 1000);
    auto* combo = child<QComboBox>("frequencyCombo");
    QStringList choices;
    for (int i = 0; i < combo->count(); ++i)
        choices << combo->itemText(i);
    EXPECT_EQ(choices,
              (QStringList{"Every 5 sec", "Every 1 min", "Every 10 mins", "Every 1 hour", "Every 24 hours"}));
    EXPECT_FALSE(combo->isEditable());
    EXPECT_FALSE(page().monitor().active());
}

TEST_F(VipsPageTest, AddingAFileTracksItWithTheDefaultsAndSavesAtOnce) {
    const auto file = dir.write("docs/report.docx", "x");
    // The lambda answers every request with the same path, which is enough because adding a file
    // asks for nothing else.
    dialogs::ScopedResponder responder([&](const dialogs::Request&) { return chosen(q(file)); });

    QTest::mouseClick(child<QPushButton>("trackButton"), Qt::LeftButton);

    // The whole document is compared, so an extra or lost member fails too. The default
    // destination is a Backups folder beside the file: docs/report.docx gives docs/Backups.
    EXPECT_EQ(
        saved(),
        Json::parse(R"({"settings": {"is_active": false}, "files": {)"
                    "\"" +
                    u8(file) +
                    R"(": {"enabled": true, "frequency": "Every 1 min", "backups": true, "destination": ")" +
                    u8(dir / "docs/Backups") + R"(", "history": []}}})"));
    EXPECT_EQ(rows(child<QTreeWidget>("filesTree"), 0), QStringList{"report.docx"});
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(1)");

    const std::string before = test::read_file(dir / "vips_config.json");
    QTest::mouseClick(child<QPushButton>("trackButton"), Qt::LeftButton); // the same file again
    // Two clicks give two requests, both choosers: the duplicate is ignored without a message. The
    // bytes of the config must also stay the same.
    EXPECT_EQ(responder.requests().size(), 2);
    EXPECT_EQ(responder.requests().back().kind, dialogs::Kind::ChooseFile);
    EXPECT_EQ(test::read_file(dir / "vips_config.json"), before);
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(1)");
}

TEST_F(VipsPageTest, ACancelledChooserAddsNothing) {
    // Without a handler the responder supplies no path, which the page must take as a cancelled
    // choice. Even an empty config file would be wrong here.
    dialogs::ScopedResponder responder;
    QTest::mouseClick(child<QPushButton>("trackButton"), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(dir / "vips_config.json"));
}

TEST_F(VipsPageTest, SearchLooksAtTheFileNameOnlyAndIgnoresCase) {
    // The second path holds "rep" in its folder name but not in its file name, so it tells a
    // search by name from a search by path.
    write_config(
        R"({"settings": {"is_active": false}, "files": {"/data/report.docx": {}, "/reports/notes.txt": {},
                 "/data/Prep.txt": {}}})");
    auto* search = child<QLineEdit>("searchEdit");
    auto* tree = child<QTreeWidget>("filesTree");
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(3)");

    QTest::keyClicks(search, "REP");
    // "REP" matches the start of report.docx and the middle of Prep.txt. The rows follow the order
    // of the config file; sorted by path, Prep.txt would come first.
    EXPECT_EQ(rows(tree, 0), (QStringList{"report.docx", "Prep.txt"}));
    EXPECT_EQ(rows(tree, 1), (QStringList{"/data/report.docx", "/data/Prep.txt"}));
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(2)");

    // Adding refills the table with every file, whatever the field holds.
    const auto file = dir.write("zeta.txt", "z");
    dialogs::ScopedResponder responder([&](const dialogs::Request&) { return chosen(q(file)); });
    QTest::mouseClick(child<QPushButton>("trackButton"), Qt::LeftButton);
    // Three stored files and the new one make four, although zeta.txt does not match the "REP"
    // still in the field.
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(4)");
}

TEST_F(VipsPageTest, ARecordWithoutItsMembersShowsTheDefaults) {
    // The first record is empty and the second sets each member to something other than the
    // default, so a control left over from the earlier selection would show.
    write_config(
        R"({"files": {"/data/old.txt": {}, "/data/full.txt": {"enabled": false, "frequency": "Every 1 hour",
                 "backups": false, "destination": "/safe", "history": ["newest", "older", "oldest"]}}})");

    select("/data/old.txt");
    EXPECT_EQ(child<QLabel>("selectedTitle")->text(), "old.txt");
    EXPECT_TRUE(child<QCheckBox>("enableCheck")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("backupsCheck")->isChecked()); // shown ticked, though the loop makes no copy
    EXPECT_EQ(child<QComboBox>("frequencyCombo")->currentText(), "Every 1 min");
    EXPECT_EQ(child<QLineEdit>("destEdit")->text(), "");
    EXPECT_EQ(child<QListWidget>("historyList")->count(), 0);

    select("/data/full.txt");
    EXPECT_FALSE(child<QCheckBox>("enableCheck")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("backupsCheck")->isChecked());
    EXPECT_EQ(child<QComboBox>("frequencyCombo")->currentText(), "Every 1 hour");
    EXPECT_EQ(child<QLineEdit>("destEdit")->text(), "/safe");
    // History is stored newest first and listed oldest first, so the page has to reverse it.
    EXPECT_EQ(rows(child<QListWidget>("historyList")), (QStringList{"oldest", "older", "newest"}));
}

TEST_F(VipsPageTest, TheSettingsControlsSaveTheSelectedRecordButTypingAloneDoesNot) {
    // "note" is a member the page has no control for. It is there to show that saving changes a
    // record in place and does not rebuild it from the controls.
    write_config(
        R"({"settings": {"is_active": false}, "files": {"/data/a.txt": {"enabled": true, "frequency": "Every 1 min",
                 "backups": true, "destination": "/old", "history": [], "note": "kept"}}})");
    select("/data/a.txt");

    QTest::mouseClick(child<QCheckBox>("backupsCheck"), Qt::LeftButton);
    EXPECT_EQ(saved()["files"]["/data/a.txt"]["backups"], false);

    auto* combo = child<QComboBox>("frequencyCombo");
    // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the
    // user, so the test emits it by hand. Index 0 is "Every 5 sec".
    combo->setCurrentIndex(0);
    Q_EMIT combo->activated(0);
    EXPECT_EQ(saved()["files"]["/data/a.txt"]["frequency"], "Every 5 sec");

    // Fills the field without a dialog. The stored destination must stay "/old" until a folder is
    // chosen with the browse button.
    child<QLineEdit>("destEdit")->setText("/typed");
    EXPECT_EQ(saved()["files"]["/data/a.txt"]["destination"], "/old");

    dialogs::ScopedResponder responder([](const dialogs::Request& r) {
        EXPECT_EQ(r.kind, dialogs::Kind::ChooseFolder);
        return chosen(QStringLiteral("/chosen"));
    });
    QTest::mouseClick(child<QPushButton>("browseButton"), Qt::LeftButton);
    EXPECT_EQ(child<QLineEdit>("destEdit")->text(), "/chosen");
    // One comparison covers all three saved changes, the untouched history and the foreign "note";
    // "/typed" has left no trace.
    EXPECT_EQ(saved()["files"]["/data/a.txt"],
              Json::parse(
                  R"({"enabled": true, "frequency": "Every 5 sec", "backups": false, "destination": "/chosen",
                          "history": [], "note": "kept"})"));
}

TEST_F(VipsPageTest, DeletingAsksFirstAndLeavesTheHashStoreAndBackups) {
    write_config(R"({"files": {"/data/report.docx": {}, "/data/b.txt": {}}})");
    // A hash for the file about to be deleted; the last check of this test expects these exact
    // bytes again.
    std::ofstream("vips_hashes.json") << R"({"/data/report.docx": "ab"})";
    auto* delete_button = child<QPushButton>("deleteButton");
    // Nothing is selected yet, so there is nothing to delete. A click on the disabled button would
    // do nothing, which is why the selection comes first.
    EXPECT_FALSE(delete_button->isEnabled());
    select("/data/report.docx");

    bool agree = false;
    // agree is captured by reference, so one responder can refuse the first question and accept
    // the second.
    dialogs::ScopedResponder responder([&](const dialogs::Request&) { return yes_if(agree); });
    QTest::mouseClick(delete_button, Qt::LeftButton);
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::Question);
    EXPECT_EQ(responder.requests()[0].title, "Delete");
    EXPECT_EQ(responder.requests()[0].text, "Stop tracking 'report.docx'?");
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(2)");

    agree = true;
    QTest::mouseClick(delete_button, Qt::LeftButton);
    EXPECT_EQ(rows(child<QTreeWidget>("filesTree"), 1), QStringList{"/data/b.txt"});
    EXPECT_FALSE(saved()["files"].contains("/data/report.docx"));
    // The selection is cleared and does not move on to b.txt, and the settings controls are
    // emptied with it. Otherwise a later click could change a record the user did not pick.
    EXPECT_EQ(page().selected_file_path(), std::nullopt);
    EXPECT_EQ(child<QLabel>("selectedTitle")->text(), "Select a file...");
    EXPECT_FALSE(child<QCheckBox>("enableCheck")->isChecked());
    EXPECT_EQ(child<QLineEdit>("destEdit")->text(), "");
    EXPECT_EQ(test::read_file(dir / "vips_hashes.json"), R"({"/data/report.docx": "ab"})");
}

TEST_F(VipsPageTest, TheServiceButtonSwitchesTheLoopAndTheStoredSwitch) {
    auto* button = child<QPushButton>("serviceButton");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Stop Service");
    EXPECT_EQ(saved()["settings"]["is_active"], true);
    // The label and the stored switch change within the click, but the loop starts and ends in its
    // own time, so its count is awaited.
    EXPECT_TRUE(eventually([&] { return page().monitor().loops_running() == 1; }));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Start Service");
    EXPECT_EQ(saved()["settings"]["is_active"], false);
    EXPECT_TRUE(eventually([&] { return page().monitor().loops_running() == 0; }));

    // The service is off at this point, so three clicks end with it on. The loop of the first
    // click may still be ending when the third click asks for a new one.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(button, Qt::LeftButton); // on, off, on within a moment
    EXPECT_TRUE(eventually([&] { return page().monitor().loops_running() == 1; }));
    // 60 ms is three steps of the 20 ms pace, time enough for a surplus loop to show up after the
    // count first reached one.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(page().monitor().loops_running(), 1);
}

TEST_F(VipsPageTest, AStartedServiceBacksUpATrackedFileAndItsHistoryShowsIt) {
    const auto file = dir.write("docs/report.txt", "v1");
    const auto later = dir.write("docs/later.txt", "l");
    // The responder reads this variable by reference, so changing it later makes the second
    // chooser return the other file.
    QString answer = q(file);
    dialogs::ScopedResponder responder([&](const dialogs::Request&) { return chosen(answer); });
    common::ConsoleCapture console;

    QTest::mouseClick(child<QPushButton>("trackButton"), Qt::LeftButton);
    // The file is selected before the service starts, so the list has to take in the new event
    // while it is already on show.
    select(file);
    QTest::mouseClick(child<QPushButton>("serviceButton"), Qt::LeftButton);

    auto* history = child<QListWidget>("historyList");
    ASSERT_TRUE(eventually([&] { return history->count() == 1; }));
    // Only the start of the message is compared: the source path and the backup folder. What
    // follows names the copy and is not fixed by this test.
    EXPECT_THAT(history->item(0)->text().toStdString(),
                ::testing::StartsWith("Знайдено зміни у '" + u8(file) + "'. Створено копію: '" +
                                      u8(dir / "docs/Backups")));
    EXPECT_EQ(saved()["files"][u8(file)]["history"].size(), 1u);

    // A file added while the service runs is backed up at the next pass.
    answer = q(later);
    QTest::mouseClick(child<QPushButton>("trackButton"), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] {
        // The count is read from the monitor's own records, because the list on the page shows the
        // history of one selected file.
        return page().monitor().with_files(
            [&](Json& files) { return files[u8(later)]["history"].size() == 1; });
    }));
    EXPECT_EQ(history->count(), 1); // another file's events leave the shown history alone
}

TEST_F(VipsPageTest, ARunningServiceResumesWhenThePageIsBuilt) {
    const auto file = dir.write("f.txt", "x");
    // The stored switch is already on, so no click is needed; the first call of page() has to
    // start the service by itself.
    write_config(R"({"settings": {"is_active": true}, "files": {")" + u8(file) +
                 R"(": {"enabled": true, "frequency": "Every 1 min", "backups": true, "destination": ")" +
                 u8(dir / "Backups") + R"(", "history": []}}})");
    common::ConsoleCapture console;

    EXPECT_TRUE(page().monitor().active());
    EXPECT_EQ(child<QPushButton>("serviceButton")->text(), "Stop Service");
    // The folder is created by the backup itself. fs::is_empty throws on a missing path, so
    // fs::exists must be asked first.
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "Backups") && !fs::is_empty(dir / "Backups"); }));
}

TEST_F(VipsPageTest, TheProgramResumesTheServiceAtStartWithoutOpeningThePage) {
    const auto file = dir.write("f.txt", "x");
    write_config(R"({"settings": {"is_active": true}, "files": {")" + u8(file) +
                 R"(": {"enabled": true, "frequency": "Every 1 min", "backups": true, "destination": ")" +
                 u8(dir / "Backups") + R"(", "history": []}}})");
    common::ConsoleCapture console;

    // The fixture's own page() is left unused in this test, as it would build a second page
    // working on the same config file. The app's page runs without the quick() options.
    App app(AppOptions{.start_services = false, .show_tray = false});

    EXPECT_EQ(app.current_frame_name, "StartPage");
    auto* vips_page = app.page<VIPsPage>("VIPsPage");
    ASSERT_NE(vips_page, nullptr);
    EXPECT_TRUE(vips_page->monitor().active());
    EXPECT_TRUE(eventually([&] {
        // Reads the config from disk on each round, so the test waits until the backup has been
        // saved and not just made.
        const Json doc = config::reading_profs(false, "vips_config.json");
        return doc["files"][u8(file)]["history"].size() == 1;
    }));
}

TEST_F(VipsPageTest, ShowingThePageReloadsTheFileButNeverStopsTheService) {
    write_config(R"({"settings": {"is_active": false}, "files": {"/a": {}, "/b": {}}})");
    select("/b");
    QTest::mouseClick(child<QPushButton>("serviceButton"), Qt::LeftButton);

    // Stands for a change made outside the page: "/b" is gone, two files are new, and the switch
    // says off although the click above turned the service on.
    write_config(R"({"settings": {"is_active": false}, "files": {"/a": {}, "/c": {}, "/d": {}}})");
    page().on_show();

    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(3)");
    EXPECT_EQ(page().selected_file_path(), std::nullopt); // the selected file is gone from the file
    EXPECT_EQ(child<QLabel>("selectedTitle")->text(), "Select a file...");
    // The running service wins over the stored switch, which still says false in the file just
    // loaded.
    EXPECT_TRUE(page().monitor().active());
}

TEST_F(VipsPageTest, SomethingInThePlaceOfTheFileIsSetAsideAndThePageSaysSo) {
    // A folder under the config's name can be neither read nor replaced as a file, and the file
    // inside shows later whether its content survived.
    fs::create_directory(dir / "vips_config.json");
    dir.write("vips_config.json/inside", "kept");
    const auto file = dir.write("a.txt", "a");
    dialogs::ScopedResponder responder([&](const dialogs::Request& r) {
        // The chooser gets a path, and any other request gets a default answer, which is enough to
        // close the warning.
        return r.kind == dialogs::Kind::ChooseFile ? chosen(q(file)) : dialogs::Answer{};
    });
    QTest::mouseClick(child<QPushButton>("trackButton"), Qt::LeftButton);
    // The first request is the chooser and the second the warning, so the order of the list is
    // part of the check.
    ASSERT_EQ(responder.requests().size(), 2);
    EXPECT_EQ(responder.requests()[1].kind, dialogs::Kind::Warning);
    EXPECT_EQ(responder.requests()[1].title, "Settings File Kept");
    EXPECT_TRUE(fs::is_regular_file(dir / "vips_config.json"));
    EXPECT_EQ(child<QLabel>("countLabel")->text(), "(1)");
    bool kept = false;
    // The end of the new name is not known beforehand, so the folder is searched by prefix. The &&
    // keeps read_file from being tried on entries that do not match.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        kept |= entry.path().filename().string().starts_with("vips_config.json.damaged-") &&
                test::read_file(entry.path() / "inside") == "kept";
    EXPECT_TRUE(kept);
}

} // namespace
} // namespace tessaly
