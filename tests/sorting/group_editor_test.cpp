/*
 * Checks the editor for sorting groups, from the fields and inputs it offers to the JSON it saves,
 * and then the one-line summary a group gets in the groups panel. The editor is built from folder
 * names, optional file records, an optional stored group and an optional output root. Records
 * decide which fields and suggested values appear; a stored group fills the rows. Tests set the
 * widgets directly or type into them, press Save, and compare the resulting group, with dialogs
 * answered and logged by `test::Answers`. Save reads the widgets at the moment of the click, so
 * everything has to be filled in before it.
 */
#include "main/sorting/GroupEditorDialog.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "main/sorting/FolderTreeView.hpp"
#include "main/sorting/GroupsManager.hpp"
#include "tests/sorting/page_test_support.hpp"

namespace tessaly {
namespace {

using config::Json;
using Row = GroupEditorDialog::CriterionRow;

// The records differ in their keys, so the field list has to be gathered from all four. Some nulls
// matter: "Bit Depth" and "GPS Latitude" appear as keys without ever having a value, which makes
// them fields with nothing to suggest.
std::vector<sorting::Record> sample_records() {
    return {
        Json::parse(
            R"j({"Full Name": "a.mp3", "Name": "a", "Extension": ".mp3", "Directory": "/in", "Path": "/in/a.mp3",
                "Size": "1.00 KB", "Created": "01-01-2024", "Modified": "01-01-2024", "Accessed": "01-01-2024",
                "Length (min)": 3.47, "Bitrate (kbps)": 320.0, "Sample rate (Hz)": 44100.0, "Channels": 2,
                "Mode": "Joint stereo", "Bit Depth": null})j"),
        Json::parse(R"j({"Full Name": "b.mp3", "Name": "b", "Extension": ".mp3", "Path": "/in/b.mp3",
                "Bitrate (kbps)": 128.0, "Mode": "Mono"})j"),
        Json::parse(R"j({"Full Name": "c.ogg", "Name": "c", "Extension": ".ogg", "Path": "/in/c.ogg",
                "Bitrate (kbps)": 96.0, "Mode": null})j"),
        Json::parse(R"j({"Full Name": "p.jpg", "Name": "p", "Extension": ".jpg", "Path": "/in/p.jpg",
                "Resolution": "192x108", "GPS Latitude": null})j")};
}

QStringList items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// For a dialog expected to hold a single row, as a newly opened one does. The pointer is borrowed:
// the dialog owns the row, and it must not be used once that row is removed.
Row* only_row(GroupEditorDialog& d) {
    EXPECT_EQ(d.criteria_rows().size(), 1u);
    return d.criteria_rows().empty() ? nullptr : d.criteria_rows().front().get();
}

// Changing the field also changes the row's operators and value inputs, so `choice`, `text` and
// the others must be read after this call. An unknown field gives index -1, which selects nothing.
void choose_field(Row* r, const QString& field) {
    r->field->setCurrentIndex(r->field->findText(field));
}

TEST(GroupEditor, WithoutFilesOffersFourFieldsAndNoneAsTheOnlyExtension) {
    GroupEditorDialog d(nullptr, {}, nullptr, std::nullopt, std::nullopt);
    EXPECT_EQ(d.windowTitle(), "Group Editor");
    EXPECT_EQ(d.available_criteria(), (QStringList{"Extension", "Name", "Size", "Created"}));
    Row* r = only_row(d);
    EXPECT_EQ(r->field->currentText(), "Extension");
    // Checked with ASSERT because the next lines dereference it; a null here means the row has no
    // drop-down.
    ASSERT_NE(r->choice, nullptr);
    EXPECT_TRUE(r->choice->isEditable());
    EXPECT_EQ(items(r->choice), QStringList{"None"});
}

TEST(GroupEditor, WithFilesOffersTheirKeysAfterTheFirstFourByCharacterCode) {
    const auto records = sample_records();
    GroupEditorDialog d(nullptr, {}, &records, std::nullopt, std::nullopt);
    // The first four keep their fixed places and the rest follow in sorted order. "Bit Depth" is
    // listed although its value is null, while "Full Name", "Directory" and "Path" are left out
    // although the records have them.
    EXPECT_EQ(d.available_criteria(),
              (QStringList{"Extension", "Name", "Size", "Created", "Accessed", "Bit Depth", "Bitrate (kbps)",
                           "Channels", "GPS Latitude", "Length (min)", "Mode", "Modified", "Resolution",
                           "Sample rate (Hz)"}));
    // The values a row's drop-down suggests: every non-null value, by character code.
    const auto suggested = [&](const char* field) {
        // Each call adds a fresh row, so the fields do not disturb one another. A row without a
        // drop-down yields an empty list.
        Row* r = d.add_criterion_row(field);
        return r->choice ? items(r->choice) : QStringList{};
    };
    // Numbers are sorted as text, so "96.0" comes after "320.0" because '9' follows '3'.
    EXPECT_EQ(suggested("Bitrate (kbps)"), (QStringList{"128.0", "320.0", "96.0"}));
    EXPECT_EQ(suggested("Mode"), (QStringList{"Joint stereo", "Mono"}));
    // Two records share ".mp3", which is offered once.
    EXPECT_EQ(suggested("Extension"), (QStringList{".jpg", ".mp3", ".ogg"}));
    EXPECT_TRUE(suggested("Bit Depth").isEmpty()); // null values are not offered: a plain text box
}

struct RowCase {
    const char* field;
    QStringList operators;
    const char* default_operator;
    const char* inputs; // which inputs the value area holds
};
class CriterionRowFor : public ::testing::TestWithParam<RowCase> {};

// Describes the row's inputs as one string and compares it with the table. Inputs a row does not
// use are null, so the string shows what is absent as well as what is present.
TEST_P(CriterionRowFor, OffersTheOperatorsAndInputsOfItsField) {
    const auto& c = GetParam();
    const auto records = sample_records();
    GroupEditorDialog d(nullptr, {}, &records, std::nullopt, std::nullopt);
    Row* r = only_row(d);
    // A field on offer is picked in the existing row, as a user would do it; one that is not can
    // enter only through a new row.
    if (d.available_criteria().contains(c.field))
        choose_field(r, c.field);
    else
        r = d.add_criterion_row(c.field); // a field of a stored group that the files do not have
    EXPECT_EQ(r->field->currentText(), c.field);
    EXPECT_EQ(items(r->op), c.operators);
    EXPECT_EQ(r->op->currentText(), c.default_operator);
    QStringList inputs;
    if (r->choice) inputs << (r->choice->isEditable() ? "editable list" : "list");
    if (r->text) inputs << "text";
    // Lists the units, then the selected one after "=": the Size row reads "text + unit
    // KB,MB,GB=MB".
    if (r->unit) inputs << "unit " + items(r->unit).join(",") + "=" + r->unit->currentText();
    if (r->day && r->month && r->year) inputs << "day month year";
    EXPECT_EQ(inputs.join(" + "), c.inputs);
}

// Shared by the number and date fields, whose first entry is also their default.
const QStringList ORDER = {"greater than", "less than", "equals"};
// Whether a field gets a list or a text box can depend on the records: "Bitrate (kbps)" and "Bit
// Depth" have the same operators, but the second has only a null value and so gets plain text.
// "Colour", which no record has, falls back to those same general operators.
INSTANTIATE_TEST_SUITE_P(
    Fields, CriterionRowFor,
    ::testing::Values(
        RowCase{"Extension", {"equals"}, "equals", "editable list"},
        RowCase{"Mode", {"equals"}, "equals", "editable list"},
        RowCase{"Resolution", {"equals"}, "equals", "editable list"},
        RowCase{"Size", {"greater than", "less than"}, "greater than", "text + unit KB,MB,GB=MB"},
        RowCase{"GPS Latitude", ORDER, "greater than", "text"},
        RowCase{"Framerate", ORDER, "greater than", "text"},
        RowCase{"Created", ORDER, "greater than", "day month year"},
        RowCase{"Modified", ORDER, "greater than", "day month year"},
        RowCase{"Name", {"equals", "contains", "starts with", "ends with"}, "contains", "text"},
        RowCase{
            "Bitrate (kbps)", {"equals", "contains", "greater than", "less than"}, "equals", "editable list"},
        RowCase{"Bit Depth", {"equals", "contains", "greater than", "less than"}, "equals", "text"},
        RowCase{"Colour", {"equals", "contains", "greater than", "less than"}, "equals", "text"}),
    [](const auto& info) {
        // Test names may not contain spaces or brackets, so only letters and digits are kept:
        // "Bitrate (kbps)" becomes "Bitratekbps". The cast matters because `isalnum` is undefined
        // for negative values, which a plain char can hold.
        std::string n;
        for (char ch : std::string(info.param.field))
            if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
        return n;
    });

// `result` stays empty when no group was saved; `log` shows whether any dialog was raised on the
// way.
struct Saved {
    std::optional<Json> result;
    QStringList log;
};

// Fills the editor through `fill`, presses Save and gives the result.
Saved save(std::optional<QString> root, const std::function<void(GroupEditorDialog&)>& fill,
           std::optional<Json> group = std::nullopt) {
    test::Answers answers;
    // The dialog receives a pointer to the records, so they are declared before it and outlive it.
    const auto records = sample_records();
    GroupEditorDialog d(nullptr, {"Photos", "Photos/2024"}, &records, std::move(group), std::move(root));
    // Runs on the finished dialog, after a stored group has been loaded, so it can change loaded
    // rows as well as add new ones.
    fill(d);
    d.findChild<QPushButton*>("saveButton")->click();
    return {d.group_result(), answers.log()};
}

void name_and_destination(GroupEditorDialog& d, const QString& name, const QString& destination) {
    d.findChild<QLineEdit*>("nameEdit")->setText(name);
    d.findChild<QComboBox*>("destinationCombo")->setCurrentText(destination);
}

TEST(GroupEditorSave, KeepsRowsWhoseValueReadsAndDropsTheOthersSilently) {
    const Saved s = save("/out", [](GroupEditorDialog& d) {
        // The blanks around the name are there to be trimmed; the result expects "Big".
        name_and_destination(d, "  Big  ", "Photos/2024");
        Row* ext = only_row(d);
        ext->choice->setCurrentText(".jpg");
        Row* comma = d.add_criterion_row("Size");
        // A decimal comma does not read as a number, so this row is dropped, whereas the blanks
        // around 1.5 in the next one are accepted.
        comma->text->setText("1,5");
        Row* big = d.add_criterion_row("Size");
        big->text->setText(" 1.5 ");
        big->unit->setCurrentText("GB");
        d.add_criterion_row("Created"); // left empty: kept with three empty texts
        d.add_criterion_row("Name");    // empty text: dropped
        Row* mode = d.add_criterion_row("Mode");
        mode->choice->setCurrentText("Mono");
    });
    ASSERT_TRUE(s.result.has_value());
    EXPECT_TRUE(s.log.isEmpty());
    // Kept rows stay in the order they were added, with no gaps for the dropped ones. The relative
    // destination has been joined to the root "/out".
    EXPECT_EQ(*s.result, Json::parse(R"j({"name": "Big", "destination": "/out/Photos/2024", "criteria": [
        {"field": "Extension", "operator": "equals", "value": ".jpg"},
        {"field": "Size", "operator": "greater than", "value": [1.5, "GB"]},
        {"field": "Created", "operator": "greater than", "value": ["", "", ""]},
        {"field": "Mode", "operator": "equals", "value": "Mono"}]})j"));
    EXPECT_TRUE((*s.result)["criteria"][1]["value"][0].is_number_float());
}

struct TypedCase {
    const char* label;
    const char* field; // empty: the destination box
    const char* typed;
};
class TypedValue : public ::testing::TestWithParam<TypedCase> {};

// Keys typed into a drop-down, Return pressed, then Save: the stored text is what was typed,
// though an entry starts with it or differs from it only in letter case.
TEST_P(TypedValue, IsSavedAsTyped) {
    const auto& c = GetParam();
    std::vector<sorting::Record> records = sample_records();
    // Adds entries that tempt a completer: ".JPG" differs from the typed ".jpg" only in case, and
    // 106.172 begins with the typed "1".
    records.push_back(Json{{"Path", "/in/C.JPG"}, {"Extension", ".JPG"}, {"Bitrate (kbps)", 106.172}});
    test::Answers answers;
    GroupEditorDialog d(nullptr, {"Photos", "Photos/2024"}, &records, std::nullopt, std::nullopt);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d)); // the completer acts only with the keyboard focus
    d.findChild<QLineEdit*>("nameEdit")->setText("G");
    QComboBox* box = d.findChild<QComboBox*>("destinationCombo");
    // An empty field name leaves `box` on the destination. Otherwise the destination gets a fixed
    // value, since Save would refuse an empty one, and `box` moves to the row's drop-down, fetched
    // after the field is chosen.
    if (*c.field) {
        box->setCurrentText("/out");
        Row* r = only_row(d);
        choose_field(r, c.field);
        box = r->choice;
    }
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // In an editable combo box the inner line edit takes the keys, so that is where the focus has
    // to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->lineEdit()->hasFocus(); }));
    QTest::keyClicks(box->lineEdit(), c.typed);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    // Return is the moment when a completion could replace the text, so the box is checked before
    // Save and the stored value after it.
    EXPECT_EQ(box->currentText(), c.typed);
    d.findChild<QPushButton*>("saveButton")->click();
    ASSERT_TRUE(d.group_result().has_value());
    if (*c.field)
        EXPECT_EQ((*d.group_result())["criteria"][0]["value"], c.typed);
    else
        EXPECT_EQ((*d.group_result())["destination"], c.typed);
}

// Each text is an incomplete or differently cased form of an entry: "Mo" begins "Mono", and "Pho"
// begins "Photos". The bitrate is stored as the text "1", not as a number.
INSTANTIATE_TEST_SUITE_P(Cases, TypedValue,
                         ::testing::Values(TypedCase{"BitrateStartOfAnEntry", "Bitrate (kbps)", "1"},
                                           TypedCase{"ExtensionInOtherCase", "Extension", ".jpg"},
                                           TypedCase{"ModeStartOfAnEntry", "Mode", "Mo"},
                                           TypedCase{"DestinationStartOfAFolder", "", "Pho"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct DestinationCase {
    const char* label;
    std::optional<QString> root;
    const char* typed;
    const char* stored;
};
class DestinationSaved : public ::testing::TestWithParam<DestinationCase> {};

// Rows differ in root and typed path; no criterion is filled in, which shows that a group can be
// saved without rules.
TEST_P(DestinationSaved, IsJoinedToTheRootOnlyWhenRelative) {
    const auto& c = GetParam();
    const Saved s = save(c.root, [&](GroupEditorDialog& d) { name_and_destination(d, "G", c.typed); });
    ASSERT_TRUE(s.result.has_value());
    EXPECT_EQ((*s.result)["destination"], c.stored);
    EXPECT_EQ((*s.result)["criteria"], Json::array()); // the empty Extension row is dropped
}

// A root ending in a slash does not produce a double one: "/out/" and "Music" give "/out/Music".
// With no root the path stays relative, and its surrounding blanks are still trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DestinationSaved,
    ::testing::Values(DestinationCase{"Relative", QString("/out"), "Photos/2024", "/out/Photos/2024"},
                      DestinationCase{"RootWithSlash", QString("/out/"), "Music", "/out/Music"},
                      DestinationCase{"Absolute", QString("/out"), "/elsewhere/x", "/elsewhere/x"},
                      DestinationCase{"NoRoot", std::nullopt, " Photos/2024 ", "Photos/2024"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GroupEditorSave, AnEmptyNameOrDestinationWarnsAndStaysOpen) {
    // One pair has a blank name, the other a blank destination. Text made up of spaces counts as
    // empty, and both cases raise the same warning.
    for (const auto& [name, destination] :
         std::vector<std::pair<QString, QString>>{{"  ", "/x"}, {"G", "   "}}) {
        test::Answers answers;
        GroupEditorDialog d(nullptr, {}, nullptr, std::nullopt, std::nullopt);
        // Shown so that the visibility checks can tell a dialog left open from one that was
        // closed.
        d.show();
        name_and_destination(d, name, destination);
        d.findChild<QPushButton*>("saveButton")->click();
        EXPECT_EQ(answers.log(),
                  QStringList{"warning|Input Error|Group Name and Destination cannot be empty."});
        EXPECT_FALSE(d.group_result().has_value());
        EXPECT_TRUE(d.isVisible());
        // Cancel closes the dialog without producing a group, even after a failed Save.
        d.findChild<QPushButton*>("cancelButton")->click();
        EXPECT_FALSE(d.group_result().has_value());
        EXPECT_FALSE(d.isVisible());
    }
}

TEST(GroupEditorLoad, FillsTheRowsFromAStoredGroupAndSavesThemBack) {
    // A mix of stored forms: a field under another name, a size as a bare string, a date as one
    // string, and criteria lacking a field or an operator. Loading must accept them all, and
    // saving writes them in one form.
    const Json stored = Json::parse(R"j({"name": "Old", "destination": "/out/Photos/2024", "criteria": [
        {"field": "Created (Days)", "operator": "less than", "value": ["5", "3", "2024"]},
        {"field": "Size", "operator": "less than", "value": [2, "KB"]},
        {"field": "Size", "operator": "greater than", "value": "7"},
        {"field": "Modified", "operator": "equals", "value": "05-03-2024"},
        {"operator": "equals", "value": ".png"},
        {"field": "Name", "value": "report"},
        {"field": "Extension", "operator": "contains", "value": ".jpg"}]})j");
    // Set up before the dialog is built, because loading the stored group is what prints.
    common::ConsoleCapture console;
    // The fill step is empty, so the result comes purely from loading and saving. The stored
    // destination is absolute, so "/other-root" must not be put in front of it.
    const Saved s = save(
        "/other-root", [](GroupEditorDialog&) {}, stored);
    ASSERT_TRUE(s.result.has_value());
    // The bare size "7" gets the default unit MB, and the single date string lands in the first of
    // three parts. A missing field becomes Extension. A missing operator becomes "equals", even
    // for Name, where a new row starts with "contains". The last criterion keeps "contains", which
    // a new Extension row does not offer.
    EXPECT_EQ(*s.result, Json::parse(R"j({"name": "Old", "destination": "/out/Photos/2024", "criteria": [
        {"field": "Created", "operator": "less than", "value": ["5", "3", "2024"]},
        {"field": "Size", "operator": "less than", "value": [2.0, "KB"]},
        {"field": "Size", "operator": "greater than", "value": [7.0, "MB"]},
        {"field": "Modified", "operator": "equals", "value": ["05-03-2024", "", ""]},
        {"field": "Extension", "operator": "equals", "value": ".png"},
        {"field": "Name", "operator": "equals", "value": "report"},
        {"field": "Extension", "operator": "contains", "value": ".jpg"}]})j"));
    // Each criterion, and each date value, goes to the console.
    const std::string out = console.out();
    // The text printed is the criterion as stored, still with the field name "Created (Days)" that
    // saving turns into "Created".
    EXPECT_NE(out.find("Loading criterion: {\"field\":\"Created (Days)\""), std::string::npos) << out;
    EXPECT_NE(out.find("Date value: [\"5\",\"3\",\"2024\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("Date value: \"05-03-2024\""), std::string::npos) << out;
}

TEST(GroupEditorRows, RemovingARowAndAddingOneForExtension) {
    const auto records = sample_records();
    GroupEditorDialog d(nullptr, {"Photos"}, &records, std::nullopt, std::nullopt);
    // The button adds a row that starts on Extension, with the suggestions taken from the records.
    d.findChild<QPushButton*>("addCriterionButton")->click();
    ASSERT_EQ(d.criteria_rows().size(), 2u);
    EXPECT_EQ(d.criteria_rows()[1]->field->currentText(), "Extension");
    EXPECT_EQ(items(d.criteria_rows()[1]->choice), (QStringList{".jpg", ".mp3", ".ogg"}));
    Row* first = d.criteria_rows()[0].get();
    first->row->findChild<QPushButton*>("removeButton")->click();
    ASSERT_EQ(d.criteria_rows().size(), 1u);
    // `first` may already be destroyed, so only its address is compared. The surviving row existed
    // alongside it, so the two addresses must differ.
    EXPECT_NE(d.criteria_rows()[0].get(), first);
    EXPECT_EQ(items(d.findChild<QComboBox*>("destinationCombo")), QStringList{"Photos"});
}

TEST(GroupEditorBrowse, PutsTheChosenFullPathIntoTheDestination) {
    test::Answers answers;
    answers.text("Select Destination Folder", "/chosen/place");
    const auto records = sample_records();
    // A root is given on purpose: the chosen path is absolute, so saving must leave it as it is
    // and not place it under "/out".
    GroupEditorDialog d(nullptr, {"Photos"}, &records, std::nullopt, QString("/out"));
    d.findChild<QLineEdit*>("nameEdit")->setText("G");
    d.findChild<QPushButton*>("browseButton")->click();
    EXPECT_EQ(d.findChild<QComboBox*>("destinationCombo")->currentText(), "/chosen/place");
    d.findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ((*d.group_result())["destination"], "/chosen/place");
}

// --- the groups panel ----------------------------------------------------------------------------

struct LineCase {
    // Kept as JSON text and parsed inside the test.
    const char* group;
    const char* line;
};
class GroupLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(GroupLine, NamesTheDestinationsLastFolderAndTheDistinctFields) {
    // Called on the class itself, so the summary needs neither a panel nor a dialog.
    EXPECT_EQ(GroupsManager::list_line(Json::parse(GetParam().group)), QString::fromUtf8(GetParam().line));
}

// The first row names Extension twice and Created once, which gives "(by Created, Extension)":
// duplicates are merged and the fields sorted. Its destination shortens to the last folder,
// '2024'. An empty destination reads 'N/A', and a group without criteria says "(no rules)". The
// last row shows that a criterion needs just its field for the summary.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupLine,
    ::testing::Values(
        LineCase{R"j({"name": "Photos", "destination": "C:/Out/Photos/2024", "criteria": [
            {"field": "Extension", "operator": "equals", "value": ".jpg"},
            {"field": "Created", "operator": "greater than", "value": ["1", "1", "2024"]},
            {"field": "Extension", "operator": "equals", "value": ".png"}]})j",
                 "Photos  ->  '2024' (by Created, Extension)"},
        LineCase{R"j({"name": "All", "destination": "/out/Rest", "criteria": []})j",
                 "All  ->  'Rest' (no rules)"},
        LineCase{R"j({"name": "Nowhere", "destination": "", "criteria": []})j",
                 "Nowhere  ->  'N/A' (no rules)"},
        LineCase{
            R"j({"name": "Фото", "destination": "/out/Літо", "criteria": [{"field": "Size"}, {"field": "Bitrate (kbps)"}]})j",
            "Фото  ->  'Літо' (by Bitrate (kbps), Size)"}));

} // namespace
} // namespace tessaly
