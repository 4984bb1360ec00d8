/*
 * Drives the Automation page through its widgets and compares the model behind it, the JSON file
 * in a temporary working folder and the lines printed for each save. A test usually writes the
 * file, calls on_show, selects a folder and then acts on widgets found by object name, while a
 * ScopedResponder answers and records the dialogs. Edits to settings and rules are saved after a
 * delay, so those tests wait for a number of saves; adding or deleting shows in the file at once.
 * Later tests add worker passes that feed the activity list, and the whole App.
 */
#include "main/automation/AutomationPage.hpp"
#include "main/shell/App.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/automation/actions.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/date_format.hpp"
#include "back_function/config/profiles.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/ElidedLabel.hpp"
#include "main/renaming/RenameTemplateDialog.hpp"
#include "main/automation/RuleEditorRow.hpp"
#include "main/shell/Theme.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using test::Json;

// Answers every chooser with `folder` and every question with `yes`.
dialogs::Answer answer(const std::optional<QString>& folder, bool yes = true) {
    dialogs::Answer a;
    a.text = folder;
    a.yes = yes;
    return a;
}

class PageTest : public ::testing::Test {
protected:
    // The working folder is switched before the page is built, because the page finds
    // automation_config.json through a relative path.
    PageTest() : cwd(dir.path()) {}

    Json file() const { return config::reading_profs(false, (dir / "automation_config.json").string()); }
    void write(const Json& value) const {
        ASSERT_FALSE(config::write_json_file(dir / "automation_config.json", value, 1));
    }
    // Counts from the start of the test, not since the last call: a test that has seen one save
    // waits for 2 to see the next.
    std::size_t saves() const { return test::count_of(console.out(), "Automation config saved.\n"); }
    bool wait_for_saves(std::size_t n) {
        // Runs the event loop while it waits, which the page's delayed save needs. It is content
        // with more than n saves, so a test that allows exactly n checks the count again
        // afterwards.
        return QTest::qWaitFor([&] { return saves() >= n; }, 5000);
    }
    template <class W> W* child(const char* name) {
        auto* w = page->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The tests index this list by rule position. Fetch it again after a rule is added or deleted,
    // since the row widgets change with the rules.
    QList<RuleEditorRow*> rows() { return page->findChildren<RuleEditorRow*>(); }
    void select(int row) {
        auto* list = child<QTreeWidget>("folderList");
        list->setCurrentItem(list->topLevelItem(row));
    }
    void choose_frequency(int index) {
        auto* box = child<QComboBox>("frequencySelector");
        box->setCurrentIndex(index);
        // Qt emits activated only when the user picks an item, not for setCurrentIndex, so the
        // signal is sent by hand to stand for the user's choice.
        Q_EMIT box->activated(index);
    }

    // The order matters at the end of a test: the page goes first and may still write a pending
    // save, so the console, the working folder and the directory have to outlive it.
    test::TempDir dir;
    test::ScopedCwd cwd;
    common::ConsoleCapture console;
    // Held by pointer so that a test can destroy the page early, or replace it with one that has
    // an activity log.
    std::unique_ptr<AutomationPage> page = std::make_unique<AutomationPage>(nullptr, nullptr);
};

TEST_F(PageTest, ReadsTheFileWhenShownAndStartsWithNothingSelected) {
    EXPECT_TRUE(page->folders().entries().empty()); // nothing is read before the page is shown
    // The "junk" element sits between two real folders: the list shows two rows, while the model
    // keeps all three elements in their places.
    write(Json::array({test::folder_entry("/data/In", true, 10, Json::array()), "junk",
                       test::folder_entry("/data/Out", false, 60, Json::array())}));
    page->on_show();
    auto* list = child<QTreeWidget>("folderList");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "/data/In");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "/data/Out");
    // The page window itself is never shown here, so isVisible would be false for everything.
    // isVisibleTo asks whether the label would show if the page did.
    EXPECT_TRUE(child<QLabel>("rulesPlaceholder")->isVisibleTo(page.get()));
    EXPECT_FALSE(child<QCheckBox>("enabledCheck")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("frequencySelector")->isEnabled());
    EXPECT_EQ(page->folders().entries().size(), 3u); // the stray element is kept for the next save

    select(0);
    EXPECT_EQ(page->selected_folder(), "/data/In");
    // The whole title, which the label cuts in the middle when the page is narrower.
    EXPECT_EQ(child<ElidedLabel>("rulesTitle")->full_text(), "AUTOMATION RULES FOR: /data/In");
    EXPECT_TRUE(child<QCheckBox>("enabledCheck")->isChecked());
    EXPECT_EQ(child<QComboBox>("frequencySelector")->currentText(), "Every 10 mins");

    // A file that holds an object, nothing or no JSON at all ends the same way: an empty list and
    // no selection, with nothing left from the config loaded before.
    for (const char* unusable : {"{}", "", "not json"}) {
        std::ofstream(dir / "automation_config.json") << unusable;
        page->load_config();
        EXPECT_EQ(page->folders().entries(), Json::array()) << unusable;
        EXPECT_FALSE(page->selected_folder());
    }
}

TEST_F(PageTest, AddingAFolderWritesItAtOnceAndADuplicateIsRefused) {
    page->on_show();
    dialogs::ScopedResponder responder(
        [&](const dialogs::Request&) { return answer(QStringLiteral("/home/u/Downloads")); });
    child<QPushButton>("addFolderButton")->click();
    EXPECT_EQ(saves(), 1u);
    // Compared as text to pin the layout as well as the values: one space of indent, settings
    // before rules and no newline at the end. A new folder starts disabled, at 60 minutes.
    EXPECT_EQ(test::read_file(dir / "automation_config.json"),
              "[\n [\n  \"/home/u/Downloads\",\n  {\n   \"settings\": {\n    \"enabled\": false,\n    "
              "\"frequency\": "
              "60\n   },\n   \"rules\": []\n  }\n ]\n]");

    child<QPushButton>("addFolderButton")->click();
    // The first click made one request, the picker. The second made two, the picker again and then
    // the warning, so the warning has index 2.
    ASSERT_EQ(responder.requests().size(), 3);
    EXPECT_EQ(responder.requests()[2].kind, dialogs::Kind::Warning);
    EXPECT_EQ(responder.requests()[2].title, "Duplicate");
    EXPECT_EQ(responder.requests()[2].text, "This folder is already in the automation list.");
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(page->folders().entries().size(), 1u);

    select(0);
    EXPECT_EQ(child<QComboBox>("frequencySelector")->currentText(), "Every 1 hour");
    EXPECT_FALSE(child<QCheckBox>("enabledCheck")->isChecked());
}

TEST_F(PageTest, ACancelledPickerAddsNothing) {
    page->on_show();
    // An answer without text stands for a cancelled picker. The file must not even be created, as
    // there is no change to save.
    dialogs::ScopedResponder responder([&](const dialogs::Request&) { return answer(std::nullopt); });
    child<QPushButton>("addFolderButton")->click();
    EXPECT_EQ(saves(), 0u);
    EXPECT_FALSE(fs::exists(dir / "automation_config.json"));
}

TEST_F(PageTest, ThreeQuickEditsGiveOneDelayedWriteWithTheLast) {
    write(Json::array({test::folder_entry("/a", false, 60, Json::array())}));
    page->on_show();
    select(0);
    // Four edits in a row, with the frequency going to index 0, then 5, then 0 again. Only the
    // final state may reach the file: enabled, at 0.25 minutes.
    choose_frequency(0);
    choose_frequency(5);
    child<QCheckBox>("enabledCheck")->click();
    choose_frequency(0);
    EXPECT_EQ(saves(), 0u); // nothing is written before the delay
    ASSERT_TRUE(wait_for_saves(1));
    // Keeps the event loop running after the first save, so that a second delayed write would have
    // time to appear and spoil the count.
    QTest::qWait(1700);
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(file()[0][1]["settings"], Json::parse(R"({"enabled": true, "frequency": 0.25})"));
}

TEST_F(PageTest, SettingsThatAreMissingOrUnknownShowAsTheTableSays) {
    // Three kinds of incomplete entry: no settings key, an empty settings object, and a frequency
    // of 7 that the selector does not offer.
    Json odd =
        Json::array({Json::array({"/none", Json::object()}),
                     Json::array({"/empty", Json{{"settings", Json::object()}, {"rules", Json::array()}}}),
                     test::folder_entry("/odd", true, 7, Json::array())});
    write(odd);
    page->on_show();
    // With no settings to show, the page disables the check box and leaves the selector without a
    // choice, rather than showing defaults as if they were stored.
    for (int row : {0, 1}) {
        select(row);
        EXPECT_FALSE(child<QCheckBox>("enabledCheck")->isEnabled()) << row;
        EXPECT_EQ(child<QComboBox>("frequencySelector")->currentIndex(), -1) << row;
    }
    select(2);
    EXPECT_EQ(child<QComboBox>("frequencySelector")->currentText(), "Every 1 hour");
    EXPECT_EQ(page->folders().entries()[2][1]["settings"]["frequency"], 7); // shown as hourly, not rewritten
    // An edit to either control stores both as shown. The click turns enabled from true to false,
    // and the 7 becomes the 60 that the selector was displaying.
    child<QCheckBox>("enabledCheck")->click();
    ASSERT_TRUE(wait_for_saves(1));
    EXPECT_EQ(file()[2][1]["settings"], Json::parse(R"({"enabled": false, "frequency": 60})"));
}

TEST_F(PageTest, TheSearchFiltersAnywhereInThePathIgnoringCase) {
    write(Json::array({test::folder_entry("/Data/Photos", false, 60, Json::array()),
                       test::folder_entry("/data/Music", false, 60, Json::array()),
                       test::folder_entry("/srv/PHOTO-archive", false, 60, Json::array())}));
    page->on_show();
    auto* search = child<QLineEdit>("searchEntry");
    auto* list = child<QTreeWidget>("folderList");
    // Matches "/Data/Photos" and "/srv/PHOTO-archive" but not "/data/Music", and the hits keep the
    // file's order, so row 1 is the archive.
    QTest::keyClicks(search, "PhOtO");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "/srv/PHOTO-archive");

    dialogs::ScopedResponder responder(
        [&](const dialogs::Request&) { return answer(QStringLiteral("/new")); });
    child<QPushButton>("addFolderButton")->click();
    EXPECT_EQ(list->topLevelItemCount(), 4); // the whole list again, the search keeps its text
    EXPECT_EQ(search->text(), "PhOtO");
}

TEST_F(PageTest, DeletingAFolderAsksAndRemovesOnlyTheRules) {
    write(Json::array({test::folder_entry("/a", false, 60, Json::array()),
                       test::folder_entry("/b", false, 60, Json::array())}));
    page->on_show();
    // The responder captures this by reference, so one responder can refuse the first question and
    // accept the second.
    bool yes = false;
    dialogs::ScopedResponder responder([&](const dialogs::Request&) { return answer(std::nullopt, yes); });
    child<QPushButton>("deleteFolderButton")->click();
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].title, "No Selection");
    EXPECT_EQ(responder.requests()[0].text, "Please select a folder to delete.");

    select(1);
    child<QPushButton>("deleteFolderButton")->click();
    ASSERT_EQ(responder.requests().size(), 2);
    EXPECT_EQ(responder.requests()[1].kind, dialogs::Kind::Question);
    EXPECT_EQ(responder.requests()[1].title, "Confirm Delete");
    EXPECT_EQ(responder.requests()[1].text,
              "Are you sure you want to stop automating '/b'?\n\n(This will NOT delete the "
              "actual folder on your disk, only the rules for it).");
    // A "No" leaves both entries in the model, and the selection stays too: the next click deletes
    // without selecting again.
    EXPECT_EQ(page->folders().entries().size(), 2u);

    yes = true;
    child<QPushButton>("deleteFolderButton")->click();
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(file(), Json::array({test::folder_entry("/a", false, 60, Json::array())}));
    // Deleting the selected folder leaves nothing selected instead of moving on to a neighbour, so
    // the placeholder returns and the settings are disabled.
    EXPECT_FALSE(page->selected_folder());
    EXPECT_TRUE(child<QLabel>("rulesPlaceholder")->isVisibleTo(page.get()));
    EXPECT_FALSE(child<QCheckBox>("enabledCheck")->isEnabled());
}

TEST_F(PageTest, PreviewNextPassShowsWhatThePassWouldDoAndChangesNothing) {
    // One file that the Delete rule matches and one that no rule matches, to see that the preview
    // lists both, each with its reason.
    dir.write("w/old.tmp", "junk");
    dir.write("w/keep.md", "text");
    write(Json::array({test::folder_entry(
        dir / "w", false, 60, Json::array({test::rule("Extension", "equals", "tmp", "Delete")}))}));
    page->on_show();
    dialogs::ScopedResponder responder;
    child<QPushButton>("previewPassButton")->click();
    // With no folder selected the button answers at once with a message and starts no worker.
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].title, "No Folder Selected");

    select(0);
    child<QPushButton>("previewPassButton")->click();
    // Worked out on a worker, then shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->previewing(); }, 30000));
    ASSERT_EQ(responder.requests().size(), 2);
    const auto& preview = responder.requests()[1];
    EXPECT_EQ(preview.kind, dialogs::Kind::Preview);
    EXPECT_EQ(preview.title, "Preview next pass");
    EXPECT_TRUE(preview.accept.isEmpty());
    // Joined into one text so that the checks do not depend on the order in which the folder lists
    // its files.
    const QString rows = preview.options.join('\n');
    EXPECT_TRUE(rows.contains("old.tmp") && rows.contains("rule 1")) << rows.toStdString();
    EXPECT_TRUE(rows.contains("keep.md") && rows.contains("no rule matches")) << rows.toStdString();
    EXPECT_TRUE(fs::exists(dir / "w/old.tmp"));
}

TEST_F(PageTest, PreviewNextPassRunsOnAWorkerAndCancelStopsItBetweenFilesShowingNothing) {
    for (int i = 0; i < 12; ++i)
        dir.write("w/f" + std::to_string(i) + ".tmp", "x");
    write(Json::array({test::folder_entry(
        dir / "w", false, 60, Json::array({test::rule("Extension", "equals", "tmp", "Delete")}))}));
    page->on_show();
    select(0);
    // No delay before the progress dialog, since the preview could otherwise end before there is a
    // Cancel button to press.
    page->set_progress_delay(0);
    // Atomic because two threads use these: the file hook runs on the preview's worker, the
    // progress probe on the window thread.
    std::atomic<bool> cancelled{false};
    std::atomic<std::size_t> furthest{0};
    std::atomic<bool> on_gui_thread{false};
    const auto gui_thread = std::this_thread::get_id();
    // Holds the worker at the fourth file until Cancel has been pressed, so the place where it
    // stops does not depend on timing. The wait is limited to 10000 sleeps of a millisecond;
    // without a Cancel the test fails instead of hanging.
    page->set_preview_file_hook([&](std::size_t done, std::size_t) {
        if (std::this_thread::get_id() == gui_thread) on_gui_thread = true;
        furthest = done;
        // The fourth file is being looked at when Cancel comes; the preview stops right after it.
        if (done == 4)
            for (int i = 0; i < 10000 && !cancelled; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QStringList labels;
    page->set_progress_probe([&](QDialog& dialog) {
        labels << dialog.findChild<QLabel*>("progressLabel")->text();
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        auto* cancel = dialog.findChild<QPushButton*>("progressCancelButton");
        ASSERT_NE(cancel, nullptr);
        // The flag is set only after the click, so the worker is let go when the cancel request is
        // already in. A second call of the probe would not click again.
        if (!cancelled) {
            cancel->click();
            cancelled = true;
        }
    });
    dialogs::ScopedResponder responder;
    child<QPushButton>("previewPassButton")->click();
    EXPECT_TRUE(page->previewing()); // the window thread is back at once
    // The button stays disabled for as long as a preview runs, which keeps a second one from
    // starting beside it.
    EXPECT_FALSE(child<QPushButton>("previewPassButton")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->previewing(); }, 30000));
    EXPECT_FALSE(on_gui_thread);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(labels, QStringList{"Looking at the files: 1 of 12"});
    // A worker that looked at one more file after the cancel would have raised this to 5.
    EXPECT_EQ(furthest, 4u);
    EXPECT_TRUE(responder.requests().isEmpty()); // no preview of a cancelled pass
    EXPECT_EQ(page->findChild<QDialog*>("progressDialog"), nullptr);
    EXPECT_TRUE(child<QPushButton>("previewPassButton")->isEnabled());
    // Each file matches the Delete rule, so one that is gone would mean the preview had carried
    // the rule out.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(fs::exists(dir / ("w/f" + std::to_string(i) + ".tmp")));
}

TEST_F(PageTest, APreviewUnderwayEndsWithThePage) {
    for (int i = 0; i < 3; ++i)
        dir.write("w/f" + std::to_string(i) + ".tmp", "x");
    write(Json::array({test::folder_entry(
        dir / "w", false, 60, Json::array({test::rule("Extension", "equals", "tmp", "Delete")}))}));
    page->on_show();
    select(0);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // Parks the worker inside a file until release is set, so that the page is destroyed with a
    // preview certainly underway.
    page->set_preview_file_hook([&](std::size_t, std::size_t) {
        held = true;
        for (int i = 0; i < 10000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    dialogs::ScopedResponder responder;
    child<QPushButton>("previewPassButton")->click();
    // Without this wait the page could go before the worker reached its first file, and the test
    // would prove nothing about a running preview.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 30000));
    // Let go while the page goes, in whichever order: the page waits for its worker either way.
    std::thread releaser([&] { release = true; });
    page.reset(); // stops and joins the worker; nothing is shown afterwards
    releaser.join();
    // Gives anything the worker queued for the window thread its chance to run; a late preview
    // would then show up as a request.
    QCoreApplication::processEvents();
    EXPECT_TRUE(responder.requests().isEmpty());
}

TEST_F(PageTest, RulesAreAddedAndDeletedAtOnce) {
    write(Json::array({test::folder_entry("/a", false, 60, Json::array())}));
    page->on_show();
    dialogs::ScopedResponder responder;
    // With no folder selected there is no rule list to add to, so the click gives only a message.
    child<QPushButton>("addRuleButton")->click();
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].title, "No Folder Selected");
    EXPECT_EQ(responder.requests()[0].text, "Please select a folder from the list first.");

    select(0);
    child<QPushButton>("addRuleButton")->click();
    child<QPushButton>("addRuleButton")->click();
    // Two clicks, two saves, with no wait between: a new rule does not go through the delayed save
    // that edits use.
    EXPECT_EQ(saves(), 2u);
    const Json expected = Json::parse(
        R"({"criteria": "Extension", "Operation": "equals", "Value": ".txt", "Action": "Move", "Details": ""})");
    EXPECT_EQ(file()[0][1]["rules"], Json::array({expected, expected}));
    EXPECT_EQ(file()[0][1]["rules"][0].begin().key(), "criteria"); // key order as written
    ASSERT_EQ(rows().size(), 2);

    // Deletes the second of two equal rules. The file is right at once, but the row widgets are
    // counted only after the event loop has had a turn.
    rows()[1]->findChild<QPushButton*>("deleteRuleButton")->click();
    EXPECT_EQ(saves(), 3u);
    EXPECT_EQ(file()[0][1]["rules"], Json::array({expected}));
    QApplication::processEvents();
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(PageTest, ARowShowsDefaultsWithoutWritingThemAndSavesEditsLater) {
    // Operation and Action are left out on purpose: the row has to show "equals" and "Move" for
    // them without adding the keys to the model.
    Json bare = Json::parse(R"({"criteria": "Name", "Value": "x", "Details": "/dest"})");
    write(Json::array({test::folder_entry("/a", true, 60, Json::array({bare}))}));
    page->on_show();
    select(0);
    ASSERT_EQ(rows().size(), 1);
    RuleEditorRow* row = rows()[0];
    EXPECT_EQ(row->findChild<QComboBox*>("actionSelector")->currentText(), "Move");
    EXPECT_EQ(row->findChild<QComboBox*>("operationSelector")->currentText(), "equals");
    EXPECT_EQ(row->findChild<QLineEdit*>("moveEntry")->text(), "/dest");
    EXPECT_FALSE(page->folders().entries()[0][1]["rules"][0].contains("Action"));

    // The keys go to the end of the existing "x", giving "xyz". This first real edit is what
    // stores the shown defaults, so Operation and Action appear in the file only now.
    QTest::keyClicks(row->findChild<QLineEdit*>("valueEntry"), "yz");
    EXPECT_EQ(saves(), 0u);
    ASSERT_TRUE(wait_for_saves(1));
    EXPECT_EQ(
        file()[0][1]["rules"][0],
        Json::parse(
            R"({"criteria": "Name", "Value": "xyz", "Details": "/dest", "Operation": "equals", "Action": "Move"})"));
}

TEST_F(PageTest, SwitchingTheActionFitsTheDetails) {
    write(Json::array({test::folder_entry(
        "/a", true, 60, Json::array({test::rule("Extension", "equals", "txt", "Move", "/d")}))}));
    page->on_show();
    select(0);
    RuleEditorRow* row = rows()[0];
    auto* action = row->findChild<QComboBox*>("actionSelector");
    // As with the frequency, setting the text alone does not count as the user's choice, so
    // activated is emitted too.
    auto pick = [&](const char* text) {
        action->setCurrentText(text);
        Q_EMIT action->activated(action->currentIndex());
    };
    // Each action needs its own kind of Details: Delete has none, so the value turns to null and
    // the field for the destination is removed from the row.
    pick("Delete");
    EXPECT_TRUE(page->folders().entries()[0][1]["rules"][0]["Details"].is_null()); // in memory at once
    EXPECT_EQ(page->folders().entries()[0][1]["rules"][0]["Action"], "Delete");
    EXPECT_EQ(row->findChild<QLineEdit*>("moveEntry"), nullptr);
    pick("Rename");
    EXPECT_TRUE(page->folders().entries()[0][1]["rules"][0]["Details"].is_null());
    pick("Move");
    // Back at Move the value is an empty text, not null and not the "/d" from the start, because
    // going through Delete has already dropped it.
    EXPECT_EQ(page->folders().entries()[0][1]["rules"][0]["Details"], ""); // the destination is lost
    // All three switches have changed only the model so far; one delayed save then writes the last
    // state.
    EXPECT_EQ(saves(), 0u);
    ASSERT_TRUE(wait_for_saves(1));
    EXPECT_EQ(file()[0][1]["rules"][0]["Details"], "");
}

TEST_F(PageTest, AMoveDestinationTypedOrPickedIsStored) {
    write(Json::array({test::folder_entry(
        "/a", true, 60, Json::array({test::rule("Extension", "equals", "txt", "Move", "")}))}));
    page->on_show();
    select(0);
    // The typed path takes the same delayed save as other edits, so the file is read only after a
    // save has been counted.
    QTest::keyClicks(rows()[0]->findChild<QLineEdit*>("moveEntry"), "/typed");
    ASSERT_TRUE(wait_for_saves(1));
    EXPECT_EQ(file()[0][1]["rules"][0]["Details"], "/typed");

    dialogs::ScopedResponder responder(
        [&](const dialogs::Request&) { return answer(QStringLiteral("/picked")); });
    // The picked folder replaces the typed text instead of being added to it. The wait is for save
    // number 2, because the typed path was the first.
    rows()[0]->findChild<QPushButton*>("browseButton")->click();
    EXPECT_EQ(rows()[0]->findChild<QLineEdit*>("moveEntry")->text(), "/picked");
    ASSERT_TRUE(wait_for_saves(2));
    EXPECT_EQ(file()[0][1]["rules"][0]["Details"], "/picked");
}

// Runs `drive` on the template dialog once it is open, from inside its modal loop.
void when_dialog_opens(std::function<void(RenameTemplateDialog*)> drive) {
    // The click that opens the dialog blocks until the dialog closes, so this must be called
    // before it. The timer then fires inside the dialog's own event loop. The callback is copied
    // because this function has returned by then.
    QTimer::singleShot(0, [drive] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<RenameTemplateDialog*>(w); dialog && dialog->isVisible()) {
                drive(dialog);
                return;
            }
        // The timer fires once and does not look again, so a dialog that is not yet visible at
        // that moment counts as a failure.
        ADD_FAILURE() << "no template dialog is open";
    });
}

QList<QWidget*> field_columns(RenameTemplateDialog* dialog) {
    // In the order the fields were made, which the tests rely on when they index the result.
    // Adding a field calls for a fresh look-up.
    return dialog->findChildren<QWidget*>("fieldColumn");
}

TEST_F(PageTest, CancelInTheTemplateDialogLeavesTheRule) {
    write(Json::array(
        {test::folder_entry("/a", true, 60, Json::array({test::rule("Name", "contains", "", "Rename")}))}));
    page->on_show();
    select(0);
    when_dialog_opens([](RenameTemplateDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Rename Template Editor");
        ASSERT_EQ(field_columns(dialog).size(), 1); // one new field
        auto* column = field_columns(dialog)[0];
        EXPECT_EQ(column->findChild<QComboBox*>("dataSelector")->currentText(), "Date");
        EXPECT_EQ(column->findChild<QLineEdit*>("formatEntry")->text(), "DD/MM/YYYY");
        EXPECT_EQ(column->findChild<QLineEdit*>("separatorEntry")->text(), "-");
        EXPECT_EQ(column->findChild<QComboBox*>("ifAbsentSelector")->currentText(), "Skip");
        // The callback has to close the dialog itself, or the click that opened it would never
        // return.
        dialog->findChild<QPushButton*>("cancelButton")->click();
    });
    rows()[0]->findChild<QPushButton*>("templateButton")->click();
    EXPECT_TRUE(page->folders().entries()[0][1]["rules"][0]["Details"].is_null());
    // Long enough for a delayed save to have happened, so a count of zero shows that Cancel
    // scheduled none.
    QTest::qWait(1700);
    EXPECT_EQ(saves(), 0u);
}

TEST_F(PageTest, ATemplateMadeInTheDialogRenamesARealFileAsTheDialogShows) {
    const auto watched = dir / "watched";
    // The extension is in capitals while the rule says "pdf": the match ignores case, and the new
    // name must keep ".PDF" as it was.
    const auto file_path = dir.write("watched/Invoice.PDF", "%PDF");
    write(Json::array({test::folder_entry(
        watched, true, 60, Json::array({test::rule("Extension", "equals", "pdf", "Rename")}))}));
    page->on_show();
    select(0);
    // Filled inside the callback and checked after the dialog has closed, when its labels can no
    // longer be read.
    QString example;
    bool warned = false;
    when_dialog_opens([&](RenameTemplateDialog* dialog) {
        auto* first = field_columns(dialog)[0];
        first->findChild<QComboBox*>("dataSelector")->setCurrentText("Original Name");
        first->findChild<QLineEdit*>("separatorEntry")->setText("_");
        dialog->findChild<QPushButton*>("newFieldButton")->click();
        // Two new fields besides the one a fresh template starts with make three: the original
        // name, a fixed text and the date.
        dialog->findChild<QPushButton*>("newFieldButton")->click();
        ASSERT_EQ(field_columns(dialog).size(), 3);
        EXPECT_EQ(field_columns(dialog)[2]->findChild<QLabel*>("fieldHeading")->text(), "Field 3");
        auto* second = field_columns(dialog)[1];
        second->findChild<QComboBox*>("dataSelector")->setCurrentText("Text");
        second->findChild<QLineEdit*>("formatEntry")->setText("paid");
        second->findChild<QLineEdit*>("separatorEntry")->setText(" ");
        // The third keeps a new field's values: the creation date as DD/MM/YYYY, then "-".
        example = dialog->findChild<QLabel*>("exampleLabel")->text();
        warned = dialog->findChild<QLabel*>("exampleWarning")->isVisibleTo(dialog);
        dialog->findChild<QPushButton*>("doneButton")->click();
    });
    rows()[0]->findChild<QPushButton*>("templateButton")->click();

    // The template says DD/MM/YYYY, but a slash cannot stand in a file name, so the expected date
    // has dashes, as in 07-03-2025.
    const auto day_month_year = [](const platform::CalendarTime& t) {
        return common::format_date_time("%d-%m-%Y", t, common::DirectiveRules::Strict).text;
    };
    // The example in the dialog uses today's date. The real file further down uses its own date,
    // which is why the expected date is worked out a second time.
    std::string date = day_month_year(automation::local_time(std::chrono::system_clock::now()));
    // Each separator goes between its field and the next: "Report", "_", "paid", a space, the
    // date. The "-" of the last field has nothing after it and is left out.
    EXPECT_EQ(example, QStringLiteral("Example for Report.pdf: Report_paid %1.pdf\nAfter a second pass: "
                                      "Report_paid %1.pdf (unchanged)")
                           .arg(QString::fromStdString(date)));
    // The new name still fits the rule, so a later pass will rename the file again; the dialog
    // warns of that even though this template gives the same name each time.
    EXPECT_TRUE(warned) << "the renamed file is still a .pdf";
    ASSERT_TRUE(wait_for_saves(1));
    const Json details = file()[0][1]["rules"][0]["Details"];
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(
        details[2],
        Json::parse(R"({"data": "Date", "format": "DD/MM/YYYY", "separator": "-", "if_absent": "Skip"})"));

    // The worker reads the saved file and renames the real file the same way.
    date = day_month_year(automation::get_file_date(file_path.string()));
    // Both passes take the rules from the saved file, not from the page, so this also covers how
    // the template was stored. The expected date was read beforehand, because the old path no
    // longer exists after the first pass.
    automation::run_pass(watched.string(), file()[0][1]["rules"]);
    automation::run_pass(watched.string(), file()[0][1]["rules"]); // and a second pass keeps that name
    EXPECT_TRUE(fs::exists(watched / (std::string("Invoice_paid ") + date + ".PDF")))
        << fs::directory_iterator(watched)->path();

    // Reopened, the dialog shows the three fields as saved.
    when_dialog_opens([](RenameTemplateDialog* dialog) {
        ASSERT_EQ(field_columns(dialog).size(), 3);
        EXPECT_EQ(field_columns(dialog)[1]->findChild<QLineEdit*>("formatEntry")->text(), "paid");
        dialog->findChild<QPushButton*>("cancelButton")->click();
    });
    // Runs the callback set up just above; the row is fetched again rather than kept from before
    // the save.
    rows()[0]->findChild<QPushButton*>("templateButton")->click();
}

TEST_F(PageTest, TheSelectedFolderFollowsTheModelWhenTheTraySwitchesEveryFolder) {
    write(Json::array(
        {test::folder_entry("/a", false, 60, Json::array()), Json::array({"/b", Json::object()})}));
    page->load_config();
    select(0);
    // Changes the model directly, without touching the page's check box; the page has to follow by
    // itself for the next check to hold.
    page->folders().set_all_enabled(true);
    page->folders().save();
    EXPECT_TRUE(child<QCheckBox>("enabledCheck")->isChecked());
    // A folder without settings gets the frequency the page shows for it, not the worker's minute.
    EXPECT_EQ(file()[1][1], Json::parse(R"({"settings": {"enabled": true, "frequency": 60}})"));
    EXPECT_EQ(saves(), 1u);

    // The file is replaced behind the page's back, and loading the model alone must rebuild the
    // list and drop the selection of "/a", which no longer exists.
    write(Json::array({test::folder_entry("/c", false, 60, Json::array())}));
    page->folders().load(); // as the tray does with an empty list
    auto* list = child<QTreeWidget>("folderList");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "/c");
    EXPECT_FALSE(page->selected_folder());
}

TEST_F(PageTest, AFailedWriteIsReportedNotCalledSaved) {
    // The parent folder does not exist, so each attempt to write fails while the rest of the page
    // works as usual.
    page->folders().set_path((dir / "missing-folder" / "automation_config.json").string());
    page->on_show();
    dialogs::ScopedResponder responder([&](const dialogs::Request& r) {
        // Only the folder picker gets a path; the warning that follows needs no answer.
        return answer(r.kind == dialogs::Kind::ChooseFolder ? std::optional<QString>("/x") : std::nullopt);
    });
    child<QPushButton>("addFolderButton")->click();
    // A second failing save in a row. Both failures are printed, but the user sees one dialog, so
    // repeated delayed saves cannot bury the page in warnings.
    page->save_config();
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(test::count_of(console.out(), "Automation config could not be saved: "), 2u);
    ASSERT_EQ(responder.requests().size(), 2); // the picker, then one warning for the run of failures
    EXPECT_EQ(responder.requests()[1].title, "Save Failed");
    EXPECT_EQ(page->folders().entries().size(), 1u); // the change stays on the page
}

TEST_F(PageTest, APendingSaveIsWrittenWhenThePageGoes) {
    write(Json::array({test::folder_entry("/a", false, 60, Json::array())}));
    page->on_show();
    select(0);
    choose_frequency(7);
    // Destroyed before the delay has passed, so the edit reaches the file only because the page
    // writes a pending save on its way out. Index 7 is the daily choice, 1440 minutes.
    page.reset();
    EXPECT_EQ(file()[0][1]["settings"]["frequency"], 1440);
}

TEST_F(PageTest, AnEditJustBeforeReturnSurvivesReopeningThePage) {
    write(Json::array({test::folder_entry("/a", false, 60, Json::array())}));
    // Without services no worker manager runs beside the test, so changes to the file come from
    // the page alone. The App finds the file through the same working folder.
    App app(AppOptions{.start_services = false, .show_tray = false});
    auto* shown = app.page<AutomationPage>("AutomationPage");
    app.show_frame("AutomationPage");
    auto* list = shown->findChild<QTreeWidget*>("folderList");
    list->setCurrentItem(list->topLevelItem(0));
    shown->findChild<QCheckBox*>("enabledCheck")->click();
    app.show_frame("StartPage"); // "Return"
    // Showing the page again reads the file anew. Unless the pending edit is written first, this
    // would load the old settings and the click would be lost.
    app.show_frame("AutomationPage");
    EXPECT_EQ(file()[0][1]["settings"]["enabled"], true) << "written before the file was read again";
    QTest::qWait(1700); // the save that was pending writes nothing older over it
    EXPECT_EQ(file()[0][1]["settings"]["enabled"], true);
    // Reopening loads the list again, so the folder is selected once more before the check box is
    // read.
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_TRUE(shown->findChild<QCheckBox*>("enabledCheck")->isChecked());
}

TEST_F(PageTest, TheActivityListFillsLiveFromAWorkerAndClears) {
    auto activity = std::make_shared<automation::ActivityLog>();
    // Replaces the fixture's page with one that shares its activity log with the worker below; the
    // log is the only link between the two.
    page = std::make_unique<AutomationPage>(nullptr, nullptr, nullptr, activity);
    auto* list = child<QTreeWidget>("activityList");
    ASSERT_EQ(list->topLevelItemCount(), 0);
    const auto watched = dir / "watched";
    dir.write("watched/a.txt", "a");
    dir.write("watched/b.pdf", "b");
    // A plain file given as the destination folder: moving b.pdf into it has to fail, while a.txt
    // moves normally.
    const auto blocked = dir.write("not-a-folder", "f");
    const Json rules = Json::array({test::rule("Extension", "equals", "txt", "Move", (dir / "out").string()),
                                    test::rule("Extension", "equals", "pdf", "Move", blocked.string())});
    automation::WorkerOptions options;
    options.activity = activity;
    // Run on another thread because that is where entries come from in the program. The list
    // belongs to the window thread, so its rows appear only while the wait below runs the event
    // loop.
    std::thread worker([&] { automation::run_pass(watched.string(), rules, options); });
    worker.join();
    test::wait_until([&] { return list->topLevelItemCount() == 2; });
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Column 4 holds the file name. value(0) gives null when nothing is found, which the ASSERT
    // below catches before the items are used.
    QTreeWidgetItem* moved = list->findItems("a.txt", Qt::MatchExactly, 4).value(0);
    QTreeWidgetItem* failed = list->findItems("b.pdf", Qt::MatchExactly, 4).value(0);
    ASSERT_TRUE(moved && failed);
    EXPECT_EQ(moved->text(1), QString::fromStdString(watched.string()));
    // The number before the colon is the rule's place in the list, counted from 1.
    EXPECT_EQ(moved->text(2), "1: Extension equals txt");
    EXPECT_EQ(moved->text(3), "Move");
    EXPECT_EQ(moved->text(5), QString::fromStdString("✓ " + (dir / "out" / "a.txt").string()));
    EXPECT_TRUE(failed->text(5).startsWith("✗ Failed: ")) << failed->text(5).toStdString();
    // The table's style paints cells white: the failed row must still be drawn in red, the other not.
    list->setStyleSheet(theme::load(
        QString::fromStdString((fs::path(tessaly::test::source_dir()) / "bin" / "azure.qss").string())));
    list->resize(900, 200);
    const QImage drawn = list->viewport()->grab().toImage();
    // Looks for one pixel that is strongly red with little green. White has green at 255 and black
    // has red at 0, so neither the cell background nor ordinary dark text counts.
    const auto has_red_text = [&](QTreeWidgetItem* item) {
        const QRect area = list->visualItemRect(item);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 160) return true;
            }
        return false;
    };
    EXPECT_TRUE(has_red_text(failed));
    EXPECT_FALSE(has_red_text(moved));

    // The next pass fails on the same file again: one row, counted, not a second one.
    std::thread again([&] { automation::run_pass(watched.string(), rules, options); });
    // The thread has ended but its entry may still be queued, so the text is polled instead of
    // being read once.
    again.join();
    EXPECT_TRUE(test::wait_until([&] {
        return list->topLevelItem(0)->text(5).startsWith("✗ Failed 2 times: ");
    })) << list->topLevelItem(0)->text(5).toStdString();
    EXPECT_EQ(list->topLevelItem(0)->text(4), "b.pdf");
    // a.txt has already moved away and adds nothing, and the repeated failure of b.pdf updates its
    // own row, so there are still two.
    EXPECT_EQ(list->topLevelItemCount(), 2);

    // Clearing empties the shared log as well as the list; otherwise the next page built on that
    // log would bring the old rows back.
    child<QPushButton>("clearActivityButton")->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(activity->recent().empty());
    // A page built later shows what was recorded before it.
    activity->record(
        {std::chrono::system_clock::now(), "/w", 2, "Name contains x", "Delete", "x.tmp", "deleted", false});
    page = std::make_unique<AutomationPage>(nullptr, nullptr, nullptr, activity);
    EXPECT_EQ(child<QTreeWidget>("activityList")->topLevelItemCount(), 1);
}

TEST_F(PageTest, AFileStillBeingWrittenIsOneWaitingRowOverManyPasses) {
    auto activity = std::make_shared<automation::ActivityLog>();
    page = std::make_unique<AutomationPage>(nullptr, nullptr, nullptr, activity);
    auto* list = child<QTreeWidget>("activityList");
    const auto watched = dir / "watched";
    dir.write("watched/film.mkv.part", "downloading");
    // An empty text is contained in every name, so the rule does match the file; what holds it
    // back is that it is still being written.
    const Json rules = Json::array({test::rule("Name", "contains", "", "Move", (dir / "out").string())});
    automation::WorkerOptions options;
    options.activity = activity;
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass is joined before the next starts, so three separate reports of the same
        // waiting file reach the list and have to end up in one row.
        std::thread worker([&] { automation::run_pass(watched.string(), rules, options); });
        worker.join();
    }
    // Every row the passes posted is waiting in the queue once they have ended.
    QCoreApplication::processEvents();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(4), "film.mkv.part");
    EXPECT_EQ(list->topLevelItem(0)->text(5), "… Waiting: still being written");
    EXPECT_TRUE(fs::exists(watched / "film.mkv.part"));
}

TEST_F(PageTest, TheProgramStartsTheManagerOnTheFileInItsWorkingFolder) {
    // The fixture's own page goes first, leaving the App's page as the only one that works on the
    // file.
    page.reset();
    const auto watched = dir / "watched";
    dir.write("watched/a.txt", "a");
    write(Json::array({test::folder_entry_at_once(
        watched, true, 60,
        Json::array({test::rule("Extension", "equals", "txt", "Move", (dir / "out").string())}))}));
    App app(AppOptions{.start_services = true, .show_tray = false});
    // Nothing is clicked here: the move can only come from the services that the App started,
    // which found the config through the working folder.
    EXPECT_TRUE(test::eventually([&] { return fs::exists(dir / "out" / "a.txt"); }));
    EXPECT_TRUE(app.stop_services()); // the worker is in its hour-long pause, which a stop ends
}

} // namespace
} // namespace tessaly
