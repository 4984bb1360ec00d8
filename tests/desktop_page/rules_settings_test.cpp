/*
 * Tests how the desktop page loads, changes and saves its configuration: the check frequency, the
 * sorting switch and the rule list. A typical test writes a file, builds the page from it, acts on
 * a widget, lets the save run and reads the file back. A change does not reach the disk at once
 * but starts a single-shot timer, and the page also writes what is pending when it is shown again
 * or destroyed. A test must therefore run or await the save before it reads the file, and its
 * scripted answers must be in place before the step that opens a message box.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "main/shell/ElidedLabel.hpp"
#include "main/automation/RuleEditorDialog.hpp"
#include "tests/desktop_page/page_fixture.hpp"

namespace tessaly::test {
namespace {

using ::testing::Values;

// The numbers are pixels on the 1920 by 1080 test screen, as left, top, right and bottom: 576 and
// 324 are both 0.3 of their side. The three rectangles must stay clear of each other, because a
// save with overlapping zones is refused.
Json three_zones() {
    Json zones = Json::object();
    zones["Documents"] = zone_record("Documents", 0, 0, 576, 324, "#1f77b4");
    zones["Pictures"] = zone_record("Pictures", 768, 0, 1344, 324, "#2ca02c");
    zones["Music"] = zone_record("Music", 0, 540, 960, 1080, "#d62728");
    return zones;
}

QComboBox* frequency(const DesktopPage& page) {
    return page.findChild<QComboBox*>("frequencyCombo");
}
QCheckBox* sorting_box(const DesktopPage& page) {
    return page.findChild<QCheckBox*>("enableSortingCheck");
}
QTreeWidget* table(const DesktopPage& page) {
    return page.findChild<QTreeWidget*>("rulesTable");
}

// Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is emitted
// by hand here. That also makes picking the entry already shown count as a choice. The ASSERT ends
// just this helper, so after a missing entry the calling test still goes on.
void choose_frequency(DesktopPage& page, const QString& choice) {
    QComboBox* combo = frequency(page);
    const int index = combo->findText(choice);
    ASSERT_GE(index, 0) << choice.toStdString();
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

class RulesAndSettings : public DesktopPageTest {};

TEST_F(RulesAndSettings, DisplayModeFailureFallsBackToTheLogicalSize) {
    const QSize logical = QGuiApplication::primaryScreen()->size();
    // Two ways to fail: the first mode carries an error text, the second reports a size of 0 by 0.
    // Both have to end in the logical size and the same console message, as a zero size would be
    // useless for turning pixels into fractions.
    for (auto* mode :
         {new platform::FakeDisplayMode(std::string("no display")), new platform::FakeDisplayMode(0, 0)}) {
        common::ConsoleCapture console;
        DesktopPage fallback(nullptr, nullptr, mode);
        EXPECT_EQ(fallback.screen_size(), logical);
        EXPECT_NE(console.out().find("DPI Detection failed: "), std::string::npos) << console.out();
        delete mode;
    }
}

// The fake mode is twice the logical size on both sides, so the scale is known whatever screen the
// test runs on. A logical 800x600, for example, has to be reported as "Logical 800x600 -> Real
// 1600x1200 (Scale: 2.00)".
TEST_F(RulesAndSettings, ReportsTheScaleBetweenLogicalAndRealSize) {
    const QSize logical = QGuiApplication::primaryScreen()->size();
    platform::FakeDisplayMode doubled(2 * logical.width(), 2 * logical.height());
    common::ConsoleCapture console;
    DesktopPage scaled(nullptr, nullptr, &doubled);
    const std::string line = "DPI Corrected: Logical " + std::to_string(logical.width()) + "x" +
                             std::to_string(logical.height()) + " -> Real " +
                             std::to_string(2 * logical.width()) + "x" +
                             std::to_string(2 * logical.height()) + " (Scale: 2.00)\n";
    EXPECT_NE(console.out().find(line), std::string::npos) << console.out();
}

TEST_F(RulesAndSettings, LoadingAndSavingKeepsTheFileAsItWas) {
    Json zones = three_zones();
    zones["Documents"]["note"] = "kept"; // members the page does not know
    zones["Documents"]["spacing"] = 80;
    // Pixels that a careless round trip through fractions would shift by one.
    zones["Pictures"]["coords"] = Json::array({965, 39, 1247, 509});
    Json rules = Json::array({rule_record("Extension", "equals", ".pdf", "Documents"),
                              rule_record("Name", "contains", "Звіт", "/home/me/Звіти")});
    Json config = config_file(zones, rules, 5, true);
    // Unknown members are planted at three levels: in a zone, in the settings and at the top of
    // the file. The page must carry them through a save instead of writing back just what it
    // understands.
    config["desktop_settings"]["last_run"] = "yesterday";
    config["version"] = 2;
    write_config(config);
    const std::string before = read_file(dir / DesktopPage::config_file);

    build();
    // In memory the page holds fractions of the screen while the file holds pixels, so 965 becomes
    // 965/1920, about 0.5026, and has to come back as 965.
    const auto& c = page->zones().at("Pictures").at("coords");
    EXPECT_DOUBLE_EQ(c[0].get<double>(), 965.0 / 1920);
    EXPECT_DOUBLE_EQ(c[3].get<double>(), 509.0 / 1080);
    EXPECT_EQ(frequency(*page)->currentText(), "Every 5 mins");
    EXPECT_TRUE(sorting_box(*page)->isChecked());
    ASSERT_EQ(table(*page)->topLevelItemCount(), 2);
    EXPECT_EQ(table(*page)->topLevelItem(1)->text(2), "Звіт");
    EXPECT_EQ(table(*page)->topLevelItem(1)->text(3), "/home/me/Звіти");

    choose_frequency(*page, "Every 5 mins"); // a change that alters nothing
    run_pending_save();
    // The whole text is compared, not the parsed values, so a changed member order, number format
    // or indentation fails here too.
    EXPECT_EQ(read_file(dir / DesktopPage::config_file), before);
}

// A new change restarts the running timer. The changes come at about 0, 400 and 800 ms, so the
// save is due near 2300 ms. A timer that was not restarted would fire at 1500 ms, and the check at
// about 1800 ms would find the file already there.
TEST_F(RulesAndSettings, ThreeChangesWithinASecondGiveOneSave) {
    build();
    EXPECT_EQ(page->auto_save_timer()->interval(), 1500);
    EXPECT_TRUE(page->auto_save_timer()->isSingleShot());
    common::ConsoleCapture console;
    QElapsedTimer since_last;

    page->add_new_zone();
    QTest::qWait(400);
    EXPECT_FALSE(config_exists());
    page->add_new_zone();
    QTest::qWait(400);
    EXPECT_FALSE(config_exists());
    choose_frequency(*page, "Every 15 mins");
    // Real time is measured because qWait can overrun on a loaded machine. The 1400 ms limit keeps
    // 100 ms of distance from the 1500 ms interval, so the check is skipped when the save may
    // already be due.
    since_last.start();
    QTest::qWait(1000);
    if (since_last.elapsed() < 1400) { // a busy machine may have run the save legitimately by now
        EXPECT_FALSE(config_exists()) << "saved before 1.5 s had passed since the last change";
    }

    ASSERT_TRUE(wait_until([&] { return config_exists(); }));
    EXPECT_FALSE(page->auto_save_timer()->isActive());
    // Leaves the event loop running a little longer, so that a second save queued behind the first
    // would show up in the counts below.
    QTest::qWait(100);
    EXPECT_EQ(count_of(console.out(), "Saving configuration..."), 1u) << console.out();
    EXPECT_EQ(count_of(console.out(), "Config saved."), 1u);
    EXPECT_EQ(count_of(console.out(), "Validating config..."), 1u);
    const Json file = saved();
    EXPECT_EQ(file["desktop_zones"].size(), 2u);
    EXPECT_EQ(file["desktop_settings"]["check_frequency"], 15);
    // The second default zone sits right of the first, at 0.3 to 0.6 of the width and 0 to 0.3 of
    // the height: 576 to 1152 and 0 to 324 in pixels.
    EXPECT_EQ(file["desktop_zones"]["Group 2"]["coords"], Json::array({576, 0, 1152, 324}));
}

// The expected order is not alphabetical, as desktop_zones comes before desktop_rules, so the test
// also relies on Json keeping members in the order they were inserted.
TEST_F(RulesAndSettings, TheFileHoldsExactlyTheThreeMembersInOrder) {
    build();
    page->add_new_zone();
    run_pending_save();
    const std::string text = read_file(dir / DesktopPage::config_file);
    const Json file = saved();
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"desktop_zones", "desktop_rules", "desktop_settings"}));
    const Json& zone = file["desktop_zones"]["Group 1"];
    std::vector<std::string> zone_keys;
    for (const auto& [key, value] : zone.items())
        zone_keys.push_back(key);
    EXPECT_EQ(zone_keys, (std::vector<std::string>{"name", "color", "coords", "spacing"}));
    EXPECT_EQ(zone["coords"], Json::array({0, 0, 576, 324}));
    // The comparison above would also accept 576.0, because Json treats equal numbers of different
    // kinds as equal. The type needs a check of its own.
    EXPECT_TRUE(zone["coords"][2].is_number_integer());
    EXPECT_EQ(file["desktop_rules"], Json::array());
    // Dumped text tells 1 from 1.0, which a comparison of values would not.
    EXPECT_EQ(file["desktop_settings"].dump(), R"({"check_frequency":1,"enabled":false})");
    // Fixes the layout of the file: four spaces per level and, with the next check, no line break
    // at the end.
    EXPECT_NE(text.find("\n    \"desktop_zones\": {\n        \"Group 1\": {"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
}

// A ends at 960, 540 and B starts at 480, 270, so they share 480 by 270 pixels. Loading accepts
// such a file; the refusal comes at the save, which shows an error and leaves the file as it was.
TEST_F(RulesAndSettings, OverlappingZonesAreNotSaved) {
    Json zones = Json::object();
    zones["A"] = zone_record("A", 0, 0, 960, 540);
    zones["B"] = zone_record("B", 480, 270, 1440, 810);
    write_config(config_file(zones));
    const std::string before = read_file(dir / DesktopPage::config_file);
    build();
    Answers answers;
    // Any change will do here. It is needed because loading by itself does not start a save.
    choose_frequency(*page, "Every 1 hour");
    run_pending_save();
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].kind, dialogs::Kind::Error);
    EXPECT_EQ(answers.requests()[0].title, "Save Error");
    EXPECT_EQ(answers.requests()[0].text, "Cannot save: Zone 'A' is overlapping with another zone.");
    EXPECT_EQ(read_file(dir / DesktopPage::config_file), before);
}

// The page first takes over the agreed switch, then the overlap of A and B stops the save. Switch
// and settings must then both return to the file's value, otherwise the page would show sorting as
// on while the file still says off.
TEST_F(RulesAndSettings, ARefusedSaveLeavesTheSwitchShowingWhatTheFileHolds) {
    Json zones = Json::object();
    zones["A"] = zone_record("A", 0, 0, 960, 540);
    zones["B"] = zone_record("B", 480, 270, 1440, 810);
    write_config(config_file(zones));
    build();
    Answers answers({true}); // yes to switching on, then the refusal's box
    sorting_box(*page)->click();
    EXPECT_TRUE(sorting_box(*page)->isChecked());
    run_pending_save();
    ASSERT_EQ(answers.titles(), (QStringList{"Enable Desktop Sorting?", "Save Error"}));
    EXPECT_FALSE(sorting_box(*page)->isChecked()) << "the file says off, so the supervisor keeps it off";
    EXPECT_EQ(page->settings()["enabled"], false);
    EXPECT_EQ(saved()["desktop_settings"]["enabled"], false);
}

TEST_F(RulesAndSettings, ThePageNamesTheLocalizedDesktopFolderItActsOn) {
    // Both variables have to be set before the page is built, since the label is expected to name
    // the folder from user-dirs.dirs straight after that. They point into the test directory, so
    // the real home folder of whoever runs the test plays no part.
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / ".config").string());
    dir.write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    build();
    auto* label = page->findChild<ElidedLabel*>("desktopFolderLabel");
    ASSERT_TRUE(label);
    const QString folder = QString::fromStdString((dir / "Schreibtisch").string());
    EXPECT_EQ(label->full_text(), "Desktop folder: " + folder + " (not found)");
    // The folder is created after the page was built, so the "(not found)" can only go away if
    // on_show looks at the disk again.
    std::filesystem::create_directories(dir / "Schreibtisch");
    page->on_show();
    EXPECT_EQ(label->full_text(), "Desktop folder: " + folder);
}

struct FrequencyCase {
    const char* choice;
    // Held as Json rather than double, so that a case keeps the kind of its number: 0.1 is a
    // fraction while 5 is an integer, and the dumped text can be compared with the file.
    Json minutes;
};

class Frequency : public DesktopPageTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(Frequency, ChoiceIsWrittenAsMinutes) {
    build();
    choose_frequency(*page, GetParam().choice);
    EXPECT_EQ(page->settings()["check_frequency"], GetParam().minutes);
    run_pending_save();
    EXPECT_EQ(saved()["desktop_settings"]["check_frequency"], GetParam().minutes);
    // Needed besides the check above, which would let 15.0 pass for 15.
    EXPECT_EQ(saved()["desktop_settings"]["check_frequency"].dump(), GetParam().minutes.dump());
}

TEST_P(Frequency, MinutesInTheFileShowTheChoice) {
    // The opposite direction of the test before: the number stands in the file and the matching
    // entry has to be shown. 0.5, for instance, must select "Every 30 seconds".
    write_config(config_file(three_zones(), Json::array(), GetParam().minutes.get<double>()));
    build(false);
    EXPECT_EQ(frequency(*page)->currentText(), GetParam().choice);
}

INSTANTIATE_TEST_SUITE_P(Choices, Frequency,
                         Values(FrequencyCase{"Every 6 seconds", 0.1}, FrequencyCase{"Every 30 seconds", 0.5},
                                FrequencyCase{"Every 1 min", 1}, FrequencyCase{"Every 5 mins", 5},
                                FrequencyCase{"Every 15 mins", 15}, FrequencyCase{"Every 1 hour", 60},
                                FrequencyCase{"Every 6 hours", 360}, FrequencyCase{"Every 12 hours", 720}));

TEST_F(RulesAndSettings, FrequencyChoicesAreListedInOrder) {
    build(false);
    QStringList shown;
    for (int i = 0; i < frequency(*page)->count(); ++i)
        shown.append(frequency(*page)->itemText(i));
    EXPECT_EQ(shown, (QStringList{"Every 6 seconds", "Every 30 seconds", "Every 1 min", "Every 5 mins",
                                  "Every 15 mins", "Every 1 hour", "Every 6 hours", "Every 12 hours"}));
    // No file was written, so this is the default. It is the third entry, not the first, so it
    // must be selected on purpose.
    EXPECT_EQ(frequency(*page)->currentText(), "Every 1 min");
}

// 2 minutes matches none of the eight entries. The page falls back to one minute, and the next
// save, here caused by the added zone, replaces the 2 in the file by 1.
TEST_F(RulesAndSettings, AnUnlistedFrequencyShowsOneMinuteAndSavesIt) {
    write_config(config_file(three_zones(), Json::array(), 2));
    build();
    EXPECT_EQ(frequency(*page)->currentText(), "Every 1 min");
    page->add_new_zone();
    run_pending_save();
    EXPECT_EQ(saved()["desktop_settings"]["check_frequency"], 1);
}

// The question is compared word for word, so a change to the text in the page has to be made here
// as well.
const QString enable_question =
    "Warning: This feature will actively monitor and move files on your desktop based on your rules.\n\n"
    "For correct work your desktop should not use grid or autosort functions.\n\n"
    "Are you sure you want to enable it?";

TEST_F(RulesAndSettings, SwitchingOnAndDecliningLeavesSortingOff) {
    write_config(config_file(three_zones()));
    build();
    common::ConsoleCapture console;
    Answers answers({false});
    // A click checks the box before the page can ask, so declining means that the page has to
    // uncheck it again.
    sorting_box(*page)->click();
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].kind, dialogs::Kind::Question);
    EXPECT_EQ(answers.requests()[0].title, "Enable Desktop Sorting?");
    EXPECT_EQ(answers.requests()[0].text, enable_question);
    EXPECT_FALSE(sorting_box(*page)->isChecked());
    EXPECT_EQ(page->settings()["enabled"], false);
    EXPECT_EQ(console.out().find("ENABLED"), std::string::npos);
    run_pending_save();
    EXPECT_EQ(saved()["desktop_settings"]["enabled"], false);
}

TEST_F(RulesAndSettings, SwitchingOnAndAgreeingEnablesSortingAndOffDisablesIt) {
    write_config(config_file(three_zones()));
    build();
    common::ConsoleCapture console;
    Answers answers({true});
    sorting_box(*page)->click();
    EXPECT_TRUE(sorting_box(*page)->isChecked());
    EXPECT_EQ(page->settings()["enabled"], true);
    EXPECT_NE(console.out().find("Desktop sorting ENABLED.\n"), std::string::npos);
    // The file exists from the start, so it is its content that shows whether the save came too
    // early. The existence test goes first to keep saved() from reading a file that is not there.
    EXPECT_FALSE(config_exists() && saved()["desktop_settings"]["enabled"] == true)
        << "saved before the delay";
    run_pending_save();
    EXPECT_EQ(saved()["desktop_settings"]["enabled"], true);
    EXPECT_EQ(saved()["desktop_zones"].size(), 3u);

    sorting_box(*page)->click(); // off again: no question
    // The count still stands at the one question from switching on. Switching off moves no files,
    // so it goes through unasked.
    EXPECT_EQ(answers.requests().size(), 1);
    EXPECT_NE(console.out().find("Desktop sorting DISABLED.\n"), std::string::npos);
    run_pending_save();
    EXPECT_EQ(saved()["desktop_settings"]["enabled"], false);
}

// The page must already hold the zones and rules of the file when the request comes. Had it not
// loaded them yet, the save caused by the switch would replace them with empty lists.
TEST_F(RulesAndSettings, TheTrayCanSwitchBeforeThePageWasEverShown) {
    Json rules = Json::array({rule_record("Extension", "equals", ".pdf", "Documents")});
    write_config(config_file(three_zones(), rules));
    build(false);
    Answers answers({true});
    page->request_sorting(true);
    run_pending_save();
    const Json file = saved();
    EXPECT_EQ(file["desktop_settings"]["enabled"], true);
    EXPECT_EQ(file["desktop_rules"], rules);
    EXPECT_EQ(file["desktop_zones"], three_zones());
}

TEST_F(RulesAndSettings, ShowingThePageWritesAPendingChangeBeforeReloading) {
    write_config(config_file(three_zones()));
    build();
    Answers answers({true});
    sorting_box(*page)->click(); // as from the tray's "Enable sorting", then "Open desktop"
    // The order inside on_show matters. If the file were read first, its old "enabled": false
    // would overwrite the switch the user has just agreed to; so the pending change is written,
    // the timer stopped, and the file read after that.
    page->on_show();
    EXPECT_TRUE(sorting_box(*page)->isChecked());
    EXPECT_EQ(saved()["desktop_settings"]["enabled"], true);
    EXPECT_FALSE(page->auto_save_timer()->isActive());
}

TEST_F(RulesAndSettings, AChangeStillPendingAtExitIsWritten) {
    build();
    page->add_new_zone();
    // Makes sure the change is still waiting, so that the file found after the reset can only come
    // from the destruction of the page.
    ASSERT_FALSE(config_exists());
    page.reset();
    ASSERT_TRUE(config_exists());
    EXPECT_TRUE(saved()["desktop_zones"].contains("Group 1"));
}

TEST_F(RulesAndSettings, ShowingThePageReloadsTheFile) {
    write_config(config_file(three_zones()));
    build();
    Json zones = Json::object();
    zones["Elsewhere"] = zone_record("Elsewhere", 192, 108, 768, 432);
    // Stands for a change made to the file outside the page. Nothing is pending in the page at
    // this point, so on_show has nothing to write over it.
    write_config(
        config_file(zones, Json::array({rule_record("Size", "greater than", "100", "Elsewhere")}), 60));
    page->on_show();
    EXPECT_EQ(listed_zones(), QStringList{"Elsewhere"});
    EXPECT_EQ(table(*page)->topLevelItemCount(), 1);
    EXPECT_EQ(frequency(*page)->currentText(), "Every 1 hour");
    EXPECT_FALSE(page->auto_save_timer()->isActive()); // loading is no change
}

// When the file cannot be parsed, zones, rules and the selected zone stay as they were in memory,
// so no work is lost. The settings go back to their defaults of one minute and off, so sorting
// does not continue on the strength of a file nobody could read.
TEST_F(RulesAndSettings, ADamagedFileKeepsTheZonesAndResetsTheSettings) {
    write_config(
        config_file(three_zones(), Json::array({rule_record("Name", "equals", "a", "Music")}), 5, true));
    build();
    select_in_list("Music");
    dir.write(DesktopPage::config_file, "{ not json");
    page->on_show();
    EXPECT_EQ(listed_zones(), (QStringList{"Documents", "Pictures", "Music"}));
    EXPECT_EQ(page->rules().size(), 1u);
    EXPECT_EQ(page->selected_zone(), "Music");
    EXPECT_EQ(frequency(*page)->currentText(), "Every 1 min");
    EXPECT_FALSE(sorting_box(*page)->isChecked()); // the switch shows what will be saved
    EXPECT_EQ(page->settings()["enabled"], false);

    page->add_new_zone();
    // Set up before the save runs, because it is the save that puts the damaged file aside and
    // tells the user about it.
    dialogs::ScopedResponder told;
    run_pending_save();
    const Json file = saved();
    // Three zones kept from before the damage and the one just added.
    EXPECT_EQ(file["desktop_zones"].size(), 4u);
    EXPECT_EQ(file["desktop_rules"].size(), 1u);
    EXPECT_EQ(file["desktop_settings"]["enabled"], false);
    // The file that could not be read is kept beside the new one, and the page says where.
    ASSERT_EQ(told.requests().size(), 1);
    EXPECT_EQ(told.requests()[0].title, "Settings File Kept");
    // The name is matched by its prefix because the part after "damaged-" is not known in advance.
    // Exactly one copy must exist, and the message must contain its file name.
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with(std::string(DesktopPage::config_file) + ".damaged-"))
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::read_file(kept[0]), "{ not json");
    EXPECT_TRUE(told.requests()[0].text.contains(QString::fromStdString(kept[0].filename().string())));
}

// One file with several kinds of wrong value. Missing or non-numeric coordinates count as 0, so
// Short becomes 960/1920 = 0.5 followed by zeros. Junk is no object and is dropped, a rule list
// that is a string counts as empty, a frequency given as text falls back to one minute, and a 1
// for enabled counts as true.
TEST_F(RulesAndSettings, OddValuesInTheFileDoNotBreakLoading) {
    Json config = Json::object();
    config["desktop_zones"] = Json::object();
    config["desktop_zones"]["Bare"] = Json::object(); // no coords at all
    config["desktop_zones"]["Short"] = {{"coords", Json::array({960, "x"})}};
    config["desktop_zones"]["Junk"] = 5;
    config["desktop_rules"] = "not a list";
    config["desktop_settings"] = {{"check_frequency", "Every 5 mins"}, {"enabled", 1}};
    write_config(config);
    build();
    EXPECT_EQ(listed_zones(), (QStringList{"Bare", "Short"}));
    EXPECT_EQ(page->zones().at("Bare").at("coords"), Json::array({0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(page->zones().at("Short").at("coords"), Json::array({0.5, 0.0, 0.0, 0.0}));
    EXPECT_TRUE(page->rules().empty());
    EXPECT_EQ(frequency(*page)->currentText(), "Every 1 min");
    EXPECT_TRUE(sorting_box(*page)->isChecked());
}

TEST_F(RulesAndSettings, AnAddedRuleIsAppendedShownAndSaved) {
    write_config(config_file(three_zones(), Json::array({rule_record("Name", "equals", "a", "Music")})));
    build();
    QStringList offered;
    // An ASSERT inside the lambda ends just the lambda, not the test. This flag is set at its very
    // end and so tells whether the dialog was found and filled.
    bool filled = false;
    // The click on addRuleButton does not return while the modal dialog is open. The lambda is
    // therefore queued beforehand and runs in the dialog's own event loop, where activeModalWidget
    // finds it. Queued after the click, it would never get its turn.
    QTimer::singleShot(0, page.get(), [&] {
        auto* dialog = qobject_cast<RuleEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* destination = dialog->findChild<QComboBox*>("destinationCombo");
        for (int i = 0; i < destination->count(); ++i)
            offered.append(destination->itemText(i));
        dialog->findChild<QComboBox*>("criterionCombo")->setCurrentText("Extension");
        dialog->findChild<QComboBox*>("operatorCombo")->setCurrentText("equals");
        dialog->findChild<QLineEdit*>("valueEdit")->setText(".png");
        destination->setCurrentText("Pictures");
        dialog->findChild<QPushButton*>("saveRuleButton")->click();
        filled = true;
    });
    page->findChild<QPushButton*>("addRuleButton")->click();
    ASSERT_TRUE(filled);
    // The destinations offered are the zone names, in the order of the file.
    EXPECT_EQ(offered, (QStringList{"Documents", "Pictures", "Music"}));
    ASSERT_EQ(page->rules().size(), 2u);
    EXPECT_EQ(page->rules()[1], rule_record("Extension", "equals", ".png", "Pictures"));
    ASSERT_EQ(table(*page)->topLevelItemCount(), 2);
    const QTreeWidgetItem* row = table(*page)->topLevelItem(1);
    EXPECT_EQ(QStringList({row->text(0), row->text(1), row->text(2), row->text(3)}),
              (QStringList{"Extension", "equals", ".png", "Pictures"}));
    run_pending_save();
    EXPECT_EQ(saved()["desktop_rules"][1], rule_record("Extension", "equals", ".png", "Pictures"));
}

// Uses the same queued lambda as the test above, but leaves the dialog by its cancel button. No
// rule may appear and no save may be started, since nothing has changed.
TEST_F(RulesAndSettings, ACancelledRuleDialogAddsNothing) {
    build();
    QTimer::singleShot(0, page.get(), [] {
        auto* dialog = qobject_cast<RuleEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton*>("cancelButton")->click();
    });
    page->findChild<QPushButton*>("addRuleButton")->click();
    EXPECT_TRUE(page->rules().empty());
    EXPECT_FALSE(page->auto_save_timer()->isActive());
}

// The rules differ only in their value, a, b and c. Without a selected row the button just shows a
// message. With row 1 selected it has to remove b and leave a and c, which shows that the table
// row and the position in the rule list correspond.
TEST_F(RulesAndSettings, DeletingARuleNeedsASelectedRow) {
    Json rules =
        Json::array({rule_record("Name", "equals", "a", "Music"), rule_record("Name", "equals", "b", "Music"),
                     rule_record("Name", "equals", "c", "Music")});
    write_config(config_file(three_zones(), rules));
    build();
    Answers answers;
    page->findChild<QPushButton*>("deleteRuleButton")->click();
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].title, "No Selection");
    EXPECT_EQ(answers.requests()[0].text, "Please select a rule from the list to delete.");
    EXPECT_EQ(page->rules().size(), 3u);

    table(*page)->setCurrentItem(table(*page)->topLevelItem(1));
    page->findChild<QPushButton*>("deleteRuleButton")->click();
    ASSERT_EQ(page->rules().size(), 2u);
    EXPECT_EQ(page->rules()[0]["value"], "a");
    EXPECT_EQ(page->rules()[1]["value"], "c");
    EXPECT_EQ(table(*page)->topLevelItemCount(), 2);
    run_pending_save();
    EXPECT_EQ(saved()["desktop_rules"].size(), 2u);
}

} // namespace
} // namespace tessaly::test
