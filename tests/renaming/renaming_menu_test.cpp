/*
 * Drives a RenamingMenu page through its child widgets, as a user would, and checks what it lists,
 * logs, saves and passes to the rename engine. The page takes its profiles from
 * renaming_config.json in a temporary resource folder, so a test that needs profiles writes that
 * file before it builds the page. Listings and runs happen on workers, so the tests pump the Qt
 * event loop until the listing or run has ended before they read its outcome. Dialogs are answered
 * by a ScopedResponder, which also records the requests for later checks. Several tests swap the
 * engine for a lambda through set_engine; the last preview tests leave the page's own engine in
 * place and compare the files on disk.
 */
#include "main/renaming/RenamingMenu.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "main/shell/Dialogs.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Parameter rows print as their labels in test output.
template <class T>
requires requires(const T& t) {
    // The constraint limits the printer to the case structs; without it the template would also be
    // a candidate for types that have no label.
    t.label;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the case structs. Otherwise a failing row is printed as raw bytes.
void PrintTo(const T& row, std::ostream* os) {
    *os << row.label;
}

// A responder built on this gives the same answer to each request, so the notice that follows a
// confirmation is answered by it as well.
dialogs::Answer yes_answer() {
    dialogs::Answer a;
    a.yes = true;
    return a;
}

// Leaves display_text at its default; a test that needs fixed text sets that member on the result.
RenamingFieldPanel::Values panel_values(const char* type, const char* format, const char* separator,
                                        const char* if_absent) {
    RenamingFieldPanel::Values v;
    v.data_type = type;
    v.format = format;
    v.separator = separator;
    v.if_absent = if_absent;
    return v;
}

// Keeps the selector's own order, so comparing the result checks the sorting as well as the
// contents.
QStringList items_of(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Gives each test its own resource folder and a separate folder of files to rename, plus helpers
// that return once the page has settled. The helpers find widgets by object name, so those names
// are part of what the page must keep.
class RenamingPage : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the temporary path already exists here. It
    // has to be set before a page is built, because the page looks for its profiles there.
    RenamingPage() { common::set_resource_folder(resources.path()); }

    void write_config(const std::string& text) { resources.write("renaming_config.json", text); }
    // Reads the file again on each call, so a check sees what reached the disk and not what the
    // page holds in memory.
    Json stored_config() const {
        return config::parse_json_text(test::read_file(resources / "renaming_config.json"));
    }

    // Applying a profile while the page is built can start a listing, so the page is handed out
    // only after that has ended. A test can then read the table straight away.
    std::unique_ptr<RenamingMenu> make_page() {
        auto p = std::make_unique<RenamingMenu>(nullptr, nullptr);
        p->resize(1000, 560);
        listed(p.get());
        return p;
    }

    // A lookup that finds nothing fails the test and prints the name that was searched for.
    template <class W> static W* child(const QWidget* page, const char* name) {
        auto* w = page->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The one trailing newline is cut so that split does not add an empty last entry: "a\nb\n"
    // gives a and b. An empty log still gives a list with one empty string, not an empty list.
    static QStringList log_lines(const QWidget* page) {
        QString text = child<QPlainTextEdit>(page, "logArea")->toPlainText();
        if (text.endsWith('\n')) text.chop(1);
        return text.split('\n');
    }
    // Walks the top-level rows from the top, so the "--- Others ---" row takes an index of its own
    // and counts like a file row.
    static QStringList column(const QWidget* page, int c) {
        QStringList texts;
        auto* tree = child<QTreeWidget>(page, "fileTable");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(c);
        return texts;
    }
    // Returns void because ASSERT_GE needs that; when it fails it leaves this helper, not the test
    // that called it. The signal is sent by hand because setCurrentIndex does not emit activated.
    static void choose_type(const QWidget* page, const QString& type) {
        auto* box = child<QComboBox>(page, "fileTypeChoice");
        const int index = box->findText(type);
        ASSERT_GE(index, 0) << type.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index); // what a user's pick sends
        listed(page);
    }
    // The responder only has to live through click(), which runs the page's handler and its folder
    // dialog before returning. The listing which that starts is then waited for.
    static void open_folder(RenamingMenu& page, const fs::path& folder) {
        dialogs::ScopedResponder answer([&](const dialogs::Request&) {
            dialogs::Answer a;
            a.text = QString::fromStdString(folder.string());
            return a;
        });
        child<QPushButton>(&page, "folderButton")->click();
        listed(&page);
    }
    // qWaitFor processes events while it waits, which is what lets results queued by a worker
    // reach the page; a plain sleep would block them. It returns as soon as the condition holds,
    // or gives false after 15 seconds.
    static bool wait_until(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 15000);
    }
    // The folder is listed on a worker; the table is filled once it hands the listing back.
    static void listed(const QWidget* page) {
        const auto* menu = qobject_cast<const RenamingMenu*>(page);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(wait_until([menu] { return !menu->is_listing(); }));
    }
    // The button alone is not enough: a run that succeeds lists the folder again, and a test
    // reading the table before that listing is in would still see the old names.
    static bool run_finished(const QWidget* page) {
        auto* start = child<QPushButton>(page, "startButton");
        return start->isEnabled() && start->text() == "Start Renaming" &&
               !qobject_cast<const RenamingMenu*>(page)->is_listing();
    }

    // Both directories outlive the page, which is a local of the test body and is destroyed before
    // the fixture's members.
    test::TempDir resources;
    test::TempDir folder;
};

// The config is the whole text of the profile file. The offered names are in the selector's order,
// which is sorted and can differ from the order in the file.
struct ChoiceCase {
    const char* label;
    const char* config;
    const char* selected;
    QStringList offered;
};

class ProfileChoiceAtLoad : public RenamingPage, public ::testing::WithParamInterface<ChoiceCase> {};

// "Camera shots" wins over "Custom", and with neither present the first key in the file is taken,
// not the first one shown. For Zed then Alpha the selector lists Alpha, Zed but starts on Zed.
TEST_P(ProfileChoiceAtLoad, SelectsCameraShotsThenCustomThenTheFirstWritten) {
    write_config(GetParam().config);
    auto page = make_page();
    auto* profiles = child<QComboBox>(page.get(), "profileChoice");
    EXPECT_EQ(profiles->currentText(), GetParam().selected);
    EXPECT_EQ(items_of(profiles), GetParam().offered);
    EXPECT_EQ(log_lines(page.get()).first(), "Renaming profiles loaded from renaming_config.json");
    // With no profile there is no "applied" line to expect; the next test pins down what is logged
    // in that case.
    if (!QString(GetParam().selected).isEmpty()) {
        EXPECT_EQ(log_lines(page.get()).last(),
                  QString("Configuration for profile '%1' applied.").arg(GetParam().selected));
    }
}

// The labels become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, hence "CameraShots" without a space.
INSTANTIATE_TEST_SUITE_P(
    Page, ProfileChoiceAtLoad,
    ::testing::Values(ChoiceCase{"CameraShots",
                                 R"({"Alpha": {}, "Custom": {}, "Camera shots": {}})",
                                 "Camera shots",
                                 {"Alpha", "Camera shots", "Custom"}},
                      ChoiceCase{"Custom",
                                 R"({"Zed": {}, "Custom": {}, "Alpha": {}})",
                                 "Custom",
                                 {"Alpha", "Custom", "Zed"}},
                      ChoiceCase{"FirstInFileOrder", R"({"Zed": {}, "Alpha": {}})", "Zed", {"Alpha", "Zed"}},
                      ChoiceCase{"Empty", "{}", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty object is valid, so loading succeeds. The page then still tries to apply the selector's
// current text, which is empty, and that is where the second line comes from.
TEST_F(RenamingPage, AnEmptyProfileFileLogsAProfileWithAnEmptyName) {
    write_config("{}");
    auto page = make_page();
    EXPECT_THAT(log_lines(page.get()), ElementsAre("Renaming profiles loaded from renaming_config.json",
                                                   "Error: Profile '' not found in config."));
}

// The log lines are given as prefixes because the details after them come from the parser or the
// exception and are not fixed here.
struct BadFileCase {
    const char* label;
    std::optional<std::string> content; // absent: no file
    QStringList log_starts;
};

class BadProfileFile : public RenamingPage, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadProfileFile, LogsAndLeavesThePageUsable) {
    if (GetParam().content) write_config(*GetParam().content);
    auto page = make_page();
    const auto lines = log_lines(page.get());
    // The sizes have to match before the loop, which uses the line number as an index into
    // log_starts.
    ASSERT_EQ(lines.size(), GetParam().log_starts.size()) << lines.join('|').toStdString();
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(GetParam().log_starts[i])) << lines[i].toStdString();
    EXPECT_EQ(child<QComboBox>(page.get(), "profileChoice")->count(), 0);
    EXPECT_TRUE(page->renaming_config().empty());
    // Adding a field shows that the failed load did not leave the page half built.
    child<QPushButton>(page.get(), "addFieldButton")->click();
    EXPECT_EQ(page->renaming_fields().size(), 1);
}

// The array row is well-formed JSON, so the "loaded" line still appears and the failure comes one
// step later, when the profiles are read out of it. In the other two rows loading itself fails and
// there is one line.
INSTANTIATE_TEST_SUITE_P(
    Page, BadProfileFile,
    ::testing::Values(
        BadFileCase{"Missing", std::nullopt, {"Error: Configuration file 'renaming_config.json' not found."}},
        BadFileCase{
            "InvalidJson", "{ not json", {"Error: Invalid JSON format in 'renaming_config.json'. Details: "}},
        BadFileCase{"NotAnObject",
                    "[1, 2]",
                    {"Renaming profiles loaded from renaming_config.json",
                     "An unexpected error occurred while loading config: "}}),
    [](const auto& info) { return std::string(info.param.label); });

// The first profile is applied while the page is built, the second by a pick. A null source folder
// has to empty the table; rows left from the earlier profile would show files that a run no longer
// touches.
TEST_F(RenamingPage, ApplyingAProfileListsTheFilesOfItsFolder) {
    folder.write("holiday.txt", "x");
    write_config(
        config::json_text(Json{{"Camera shots",
                                {{"source_folder", folder.path().string()},
                                 {"file_extensions", Json::array()},
                                 {"field_config", Json::array({Json{{"data_type", "Original Name"}}})}}},
                               {"Elsewhere", {{"source_folder", nullptr}, {"field_config", Json::array()}}}},
                          4));
    auto page = make_page();
    EXPECT_EQ(column(page.get(), 0), QStringList{"holiday.txt"})
        << "the table lists the folder a run would rename";
    auto* profiles = child<QComboBox>(page.get(), "profileChoice");
    profiles->setCurrentText("Elsewhere");
    // Changing the current text does not emit activated, so the pick is completed by hand.
    Q_EMIT profiles->activated(profiles->currentIndex());
    listed(page.get());
    EXPECT_EQ(column(page.get(), 0), QStringList{}) << "no folder, no files from the last one";
}

// The two records leave out different members, so each default shows up once or more: the first
// has no if_absent and gets "Skip File", the second has no separator and gets "_".
TEST_F(RenamingPage, AProfileGivesItsPanelsWithDefaultsAndItsFolder) {
    write_config(config::json_text(
        Json{{"Camera shots",
              {{"source_folder", folder.path().string()},
               {"file_extensions", Json::array()},
               {"field_config",
                Json::array(
                    {Json{{"data_type", "Original Name"}, {"separator", "-"}},
                     Json{{"data_type", "Date"}, {"format", "%Y"}, {"if_absent", "Use Fallback"}}})}}}},
        4));
    auto page = make_page();
    ASSERT_EQ(page->renaming_fields().size(), 2);
    EXPECT_EQ(page->source_folder_path(), QString::fromStdString(folder.path().string()));
    EXPECT_THAT(log_lines(page.get()), ::testing::Contains("Source folder set to: " +
                                                           QString::fromStdString(folder.path().string())));
    // Panels built from field_config carry the bare title without a number, unlike those added by
    // the button or made from a naming template.
    for (auto* panel : page->renaming_fields())
        EXPECT_EQ(panel->title(), "Field");
    EXPECT_EQ(page->get_fields_data(), Json::array({Json{{"display_text", ""},
                                                         {"data_type", "Original Name"},
                                                         {"format", ""},
                                                         {"separator", "-"},
                                                         {"if_absent", "Skip File"}},
                                                    Json{{"display_text", ""},
                                                         {"data_type", "Date"},
                                                         {"format", "%Y"},
                                                         {"separator", "_"},
                                                         {"if_absent", "Use Fallback"}}}));

    // After two loaded panels the new one is titled "Field 3". It starts with "Skip", whereas a
    // loaded record without if_absent gets "Skip File", so the two defaults must not be merged.
    child<QPushButton>(page.get(), "addFieldButton")->click();
    ASSERT_EQ(page->renaming_fields().size(), 3);
    EXPECT_EQ(page->renaming_fields().last()->title(), "Field 3");
    EXPECT_EQ(page->renaming_fields().last()->record(), (Json{{"display_text", ""},
                                                              {"data_type", "Text"},
                                                              {"format", ""},
                                                              {"separator", "_"},
                                                              {"if_absent", "Skip"}}));

    // Removal takes effect within the click, so the list can be read at once. What is left is the
    // Date panel at index 0, followed by the one just added.
    page->renaming_fields().first()->remove_button()->click();
    ASSERT_EQ(page->renaming_fields().size(), 2);
    EXPECT_EQ(page->renaming_fields().last()->title(), "Field 3"); // the others keep their titles
    EXPECT_EQ(page->get_fields_data()[0]["data_type"], "Date");
}

// A stored path that no longer exists is treated like an unset one: the page reports no folder and
// logs the reason, rather than keeping a path that a run could not use.
TEST_F(RenamingPage, AProfileWhoseFolderIsGoneClearsTheFolder) {
    write_config(R"({"P": {"source_folder": "/nonexistent/tessaly/folder", "field_config": []}})");
    auto page = make_page();
    EXPECT_FALSE(page->source_folder_path());
    EXPECT_THAT(log_lines(page.get()),
                ::testing::Contains("Source folder is not set or invalid for this profile."));
}

// The profile is the JSON text of a single profile, which the test wraps under the name "Old". The
// records are what get_fields_data must then return.
struct LegacyPanelCase {
    const char* label;
    const char* profile;
    QStringList titles;
    Json records;
};

class LegacyPanels : public RenamingPage, public ::testing::WithParamInterface<LegacyPanelCase> {};

// Profiles with a missing or empty field_config get their panels from naming_template instead, and
// a profile with neither is read as the template ORIGINAL_NAME. Such panels are numbered and show
// their type in the title.
TEST_P(LegacyPanels, ComeFromTheNamingTemplate) {
    write_config(std::string(R"({"Old": )") + GetParam().profile + "}");
    auto page = make_page();
    QStringList titles;
    for (auto* panel : page->renaming_fields())
        titles << panel->title();
    EXPECT_EQ(titles, GetParam().titles);
    EXPECT_EQ(page->get_fields_data(), GetParam().records);
}

// The if_absent member is fixed because panels made from a template all have "Skip" in these
// cases.
Json rec(const char* text, const char* type, const char* format, const char* sep) {
    return Json{{"display_text", text},
                {"data_type", type},
                {"format", format},
                {"separator", sep},
                {"if_absent", "Skip"}};
}

// "IMG_DATETIME-ORIGINAL_NAME" splits into three panels: the metadata token, the literal "-" as
// text, and the original name. In these rows the metadata and date panels carry a separator, "_"
// unless the profile's parameters give another such as "+", while the text and original name
// panels have an empty one.
INSTANTIATE_TEST_SUITE_P(
    Page, LegacyPanels,
    ::testing::Values(
        LegacyPanelCase{
            "TokensAndText",
            R"({"naming_template": "IMG_DATETIME-ORIGINAL_NAME"})",
            {"Field 1 (Metadata Key)", "Field 2 (Text)", "Field 3 (Original Name)"},
            Json::array({rec("IMG_DATETIME", "Metadata Key", "IMG_DATETIME", "_"), rec("-", "Text", "", ""),
                         rec("ORIGINAL_NAME", "Original Name", "", "")})},
        LegacyPanelCase{
            "BracesDateTranslated",
            R"({"field_config": [], "naming_template": "DATETIME", "parameters": {"separator": "+"}})",
            {"Field 1 (Date)"},
            Json::array({rec("DATETIME", "Date", "%Y%m%d_%H%M", "+")})},
        LegacyPanelCase{"DefaultTemplate",
                        "{}",
                        {"Field 1 (Original Name)"},
                        Json::array({rec("ORIGINAL_NAME", "Original Name", "", "")})}),
    [](const auto& info) { return std::string(info.param.label); });

// A stored value has to stay visible even when the selector would not offer it, or loading a
// profile would quietly change it. Once another value is picked, the list must equal the standard
// choices again, with no extra entry left over.
TEST_F(RenamingPage, SelectorsShowValuesTheyDoNotOfferUntilAnotherIsPicked) {
    write_config(R"({"Old": {"naming_template": "TIMESTAMP"}})");
    auto page = make_page();
    auto* panel = page->renaming_fields().first();
    EXPECT_EQ(panel->data_type_choice()->currentText(), "Timestamp");
    EXPECT_EQ(panel->if_absent_choice()->currentText(), "Skip");
    panel->if_absent_choice()->setCurrentIndex(panel->if_absent_choice()->findText("Empty String"));
    EXPECT_EQ(items_of(panel->if_absent_choice()), RenamingFieldPanel::if_absent_choices());
    EXPECT_THAT(RenamingFieldPanel::data_types(), ::testing::Contains("Original Name"));
}

// The four files differ in how they are treated: a plain file, one with an upper-case extension,
// one whose type is offered although it is not listed, and a hidden one that shows up in neither
// place.
TEST_F(RenamingPage, TheFileTableListsTypesAndPutsTheChosenTypeFirst) {
    folder.write("b.txt", std::string(2048, 'b'));
    folder.write("a.JPG", "a");
    folder.write("c.exe", "c");
    folder.write(".hidden", "h");
    auto page = make_page();
    common::ConsoleCapture console;
    open_folder(*page, folder.path());
    EXPECT_EQ(console.out(), "Folder selected: " + folder.path().string() + "\n");
    auto* types = child<QComboBox>(page.get(), "fileTypeChoice");
    // Types are lower-cased, so a.JPG is offered as ".jpg". The type of c.exe is on offer even
    // though the table below does not list that file.
    EXPECT_EQ(items_of(types), (QStringList{"All", ".exe", ".jpg", ".txt"}));
    EXPECT_EQ(column(page.get(), 0), (QStringList{"a.JPG", "b.txt"}));
    // Row 1 is b.txt, written with 2048 bytes: 2048 / 1024 gives 2.00.
    EXPECT_EQ(column(page.get(), 1)[1], "2.00");
    // Only the shape of the time is checked, since its value depends on when the file was written.
    EXPECT_THAT(column(page.get(), 2)[1].toStdString(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}"));

    // A chosen type does not hide the other files; it moves its own to the top and puts the rest
    // below a separator row, which is at index 1 here because a single file matches.
    choose_type(page.get(), ".txt");
    EXPECT_EQ(column(page.get(), 0), (QStringList{"b.txt", "--- Others ---", "a.JPG"}));
    auto* others = child<QTreeWidget>(page.get(), "fileTable")->topLevelItem(1);
    EXPECT_EQ(others->background(0).color(), QColor("#454545"));
    EXPECT_EQ(others->foreground(0).color(), QColor("#AAAAAA"));

    // The type goes away with its files: the table is filled again when the type is picked, and
    // the selector falls back to All.
    fs::remove(folder / "b.txt");
    choose_type(page.get(), ".txt");
    EXPECT_EQ(types->currentText(), "All");
    EXPECT_EQ(column(page.get(), 0), (QStringList{"a.JPG"}));
}

TEST_F(RenamingPage, ACancelledFolderPickerChangesNothing) {
    auto page = make_page();
    // Built without a function, the responder still records the request, and the page takes the
    // outcome as a cancelled picker.
    dialogs::ScopedResponder cancel;
    child<QPushButton>(page.get(), "folderButton")->click();
    EXPECT_FALSE(page->source_folder_path());
    EXPECT_EQ(cancel.requests().size(), 1);
}

// The type is shown as ".jpg" but stored as "jpg", and "All" is stored as an empty list. Members
// the page does not know, such as the note, have to survive a save.
TEST_F(RenamingPage, SavingWritesTheTypeWithoutItsDotAndKeepsOtherMembers) {
    write_config(R"({"Mine": {"naming_template": "ORIGINAL_NAME", "note": "kept"}})");
    folder.write("a.jpg", "a");
    auto page = make_page();
    open_folder(*page, folder.path());
    choose_type(page.get(), ".jpg");

    // Stays in scope for the second save further down too, so that confirmation is also answered
    // with yes.
    dialogs::ScopedResponder yes([](const dialogs::Request&) { return yes_answer(); });
    child<QPushButton>(page.get(), "saveButton")->click();
    ASSERT_EQ(yes.requests().size(), 2);
    EXPECT_EQ(yes.requests()[0].title, "Save Profile");
    EXPECT_EQ(yes.requests()[0].text, "Overwrite profile 'Mine' with current settings?");
    EXPECT_EQ(yes.requests()[1].title, "Saved");
    EXPECT_EQ(yes.requests()[1].text, "Profile 'Mine' saved successfully!");
    const Json stored = stored_config();
    EXPECT_EQ(stored["Mine"]["file_extensions"], Json::array({"jpg"}));
    EXPECT_EQ(stored["Mine"]["source_folder"], folder.path().string());
    EXPECT_EQ(stored["Mine"]["note"], "kept");
    EXPECT_EQ(stored["Mine"]["field_config"], page->get_fields_data());
    EXPECT_EQ(stored["Mine"].begin().key(), "naming_template"); // members keep their places
    // Comparing the raw text pins the layout of the file as well, which comparing parsed values
    // would miss.
    EXPECT_EQ(test::read_file(resources / "renaming_config.json"), config::json_text(stored, 4));
    EXPECT_EQ(log_lines(page.get()).last(), "Config saved to renaming_config.json");

    // Saving again with "All" must replace the earlier "jpg" by an empty list, not leave it
    // standing.
    choose_type(page.get(), "All");
    child<QPushButton>(page.get(), "saveButton")->click();
    EXPECT_EQ(stored_config()["Mine"]["file_extensions"], Json::array());
}

// Checks that the filter shown, the rows on top and the filter handed to the engine agree, first
// for the profile applied at start-up and then for one that is picked.
TEST_F(RenamingPage, AProfilesFileTypeIsInForceFromStartUpAsWhenItIsChosen) {
    folder.write("a.jpg", "a");
    folder.write("b.txt", "b");
    test::TempDir no_photos;
    no_photos.write("c.txt", "c");
    // Start refuses a page without fields, so each profile gets one simple text field.
    const Json template_fields = Json::array({Json{{"data_type", "Text"}, {"display_text", "x"}}});
    write_config(config::json_text(Json{{"Camera shots",
                                         {{"source_folder", folder.path().string()},
                                          {"file_extensions", Json::array({"jpg"})},
                                          {"field_config", template_fields}}},
                                        {"No photos",
                                         {{"source_folder", no_photos.path().string()},
                                          {"file_extensions", Json::array({"jpg"})},
                                          {"field_config", template_fields}}},
                                        {"Every type",
                                         {{"source_folder", folder.path().string()},
                                          {"file_extensions", Json::array()},
                                          {"field_config", template_fields}}}},
                                   4));
    auto page = make_page();
    auto* types = child<QComboBox>(page.get(), "fileTypeChoice");
    auto* profiles = child<QComboBox>(page.get(), "profileChoice");
    std::string seen_filter;
    // The string is written on the worker and read after start_and_wait has seen the run end, so
    // the two threads do not use it at the same time.
    page->set_engine([&](const std::string&, const Json&, const renaming::LogCallback&,
                         const std::string& filter, std::stop_token) { seen_filter = filter; });
    // A failed ASSERT_TRUE returns from this lambda only; the test body goes on to its next check.
    const auto start_and_wait = [&] {
        child<QPushButton>(page.get(), "startButton")->click();
        ASSERT_TRUE(wait_until([&] { return run_finished(page.get()); }));
    };
    // At start-up, as the command line does with the same profile, only the JPEGs are taken.
    EXPECT_EQ(types->currentText(), ".jpg");
    EXPECT_EQ(column(page.get(), 0), (QStringList{"a.jpg", "--- Others ---", "b.txt"}));
    start_and_wait();
    EXPECT_EQ(seen_filter, ".jpg");

    // A folder without such files keeps the profile's type on offer: Start then renames nothing
    // rather than every file.
    profiles->setCurrentIndex(profiles->findText("No photos"));
    Q_EMIT profiles->activated(profiles->currentIndex());
    listed(page.get());
    EXPECT_EQ(types->currentText(), ".jpg");
    // No file matches, so the separator row comes first and c.txt stands below it.
    EXPECT_EQ(column(page.get(), 0), (QStringList{"--- Others ---", "c.txt"}));
    start_and_wait();
    EXPECT_EQ(seen_filter, ".jpg");

    // An empty list leaves the selector as it is; a folder picked by hand offers its own types.
    choose_type(page.get(), "All");
    // The type is set to "All" beforehand, so an unchanged selector can be told apart from one
    // still holding ".jpg" from the previous profile.
    profiles->setCurrentIndex(profiles->findText("Every type"));
    Q_EMIT profiles->activated(profiles->currentIndex());
    listed(page.get());
    EXPECT_EQ(types->currentText(), "All");
    // A folder chosen by hand does not bring the profile's type along: it holds just c.txt, so
    // ".jpg" is not on offer.
    open_folder(*page, no_photos.path());
    EXPECT_EQ(items_of(types), (QStringList{"All", ".txt"}));
}

// With no profile selected there is a single request, the warning, and no confirmation after it.
// The file must keep its exact text.
TEST_F(RenamingPage, SaveWithoutAProfileOrAnAnswerDoesNothing) {
    write_config("{}");
    auto page = make_page();
    dialogs::ScopedResponder no;
    child<QPushButton>(page.get(), "saveButton")->click();
    ASSERT_EQ(no.requests().size(), 1);
    EXPECT_EQ(no.requests()[0].text, "No profile selected to save.");
    EXPECT_EQ(test::read_file(resources / "renaming_config.json"), "{}");
}

// Follows one page through adding, a duplicate name, a cancelled prompt and deleting. Each step
// has its own block, so its responder counts its requests from zero.
TEST_F(RenamingPage, AddingAndDeletingProfiles) {
    write_config(R"({"B": {"naming_template": "DATETIME"}, "C": {}})");
    auto page = make_page();
    auto* profiles = child<QComboBox>(page.get(), "profileChoice");
    child<QPushButton>(page.get(), "addFieldButton")->click();
    // Taken before the new profile exists: it must store the panels as they are now, including the
    // one just added by hand.
    const Json template_now = page->get_fields_data();
    {
        // Only the text prompt gets a name; the notice after it receives a default answer.
        dialogs::ScopedResponder answer([](const dialogs::Request& r) {
            dialogs::Answer a;
            if (r.kind == dialogs::Kind::TextPrompt) a.text = "A new";
            return a;
        });
        child<QPushButton>(page.get(), "addButton")->click();
        ASSERT_EQ(answer.requests().size(), 2);
        EXPECT_EQ(answer.requests()[0].title, "New Profile");
        EXPECT_EQ(answer.requests()[0].text, "Enter profile name:");
        EXPECT_EQ(answer.requests()[1].title, "Success");
        EXPECT_EQ(answer.requests()[1].text, "Profile 'A new' created!");
    }
    const Json stored = stored_config();
    std::vector<std::string> keys;
    for (const auto& [k, v] : stored.items())
        keys.push_back(k);
    // The new profile is appended at the end of the file, although the selector shows its names
    // sorted.
    EXPECT_THAT(keys, ElementsAre("B", "C", "A new"));
    EXPECT_EQ(stored["A new"], (Json{{"source_folder", nullptr},
                                     {"file_extensions", Json::array()},
                                     {"field_config", template_now}}));
    EXPECT_EQ(profiles->currentText(), "A new");
    EXPECT_EQ(page->get_fields_data(), template_now); // not applied again

    {
        dialogs::ScopedResponder answer([](const dialogs::Request& r) {
            dialogs::Answer a;
            if (r.kind == dialogs::Kind::TextPrompt) a.text = "B";
            return a;
        });
        // A taken name still uses two requests, the prompt and then the "Duplicate" notice in
        // place of "Success".
        child<QPushButton>(page.get(), "addButton")->click();
        ASSERT_EQ(answer.requests().size(), 2);
        EXPECT_EQ(answer.requests()[1].title, "Duplicate");
        EXPECT_EQ(answer.requests()[1].text, "Profile 'B' already exists.");
    }
    {
        dialogs::ScopedResponder cancel;
        child<QPushButton>(page.get(), "addButton")->click();
        EXPECT_EQ(cancel.requests().size(), 1);
    }
    // Three profiles as before: neither the duplicate nor the cancelled prompt wrote anything.
    EXPECT_EQ(stored_config().size(), 3u);

    {
        // Deleting asks once and shows no notice afterwards, hence one request.
        dialogs::ScopedResponder yes([](const dialogs::Request&) { return yes_answer(); });
        child<QPushButton>(page.get(), "deleteButton")->click();
        ASSERT_EQ(yes.requests().size(), 1);
        EXPECT_EQ(yes.requests()[0].title, "Confirm Delete");
        EXPECT_EQ(yes.requests()[0].text, "Are you sure you want to delete profile 'A new'?");
    }
    EXPECT_FALSE(stored_config().contains("A new"));
    EXPECT_EQ(items_of(profiles), (QStringList{"B", "C"}));
    EXPECT_EQ(profiles->currentText(), "B"); // the first in sorted order, applied
    ASSERT_EQ(page->renaming_fields().size(), 1);
    // The title comes from B's DATETIME template, which shows that B was really applied and not
    // merely selected.
    EXPECT_EQ(page->renaming_fields()[0]->title(), "Field 1 (Date)");
}

// There are two requests, as in a successful save, but the second must be of the Error kind. The
// log has to report the failure as well.
TEST_F(RenamingPage, AFailedWriteIsReportedAndNotCalledASuccess) {
    write_config(R"({"P": {}})");
    auto page = make_page();
    fs::remove_all(resources.path()); // nowhere to write any more
    dialogs::ScopedResponder yes([](const dialogs::Request&) { return yes_answer(); });
    child<QPushButton>(page.get(), "saveButton")->click();
    ASSERT_EQ(yes.requests().size(), 2);
    EXPECT_EQ(yes.requests()[1].kind, dialogs::Kind::Error);
    EXPECT_EQ(yes.requests()[1].title, "Error");
    EXPECT_TRUE(yes.requests()[1].text.startsWith("Failed to save config: "));
    EXPECT_TRUE(log_lines(page.get()).last().startsWith("Error saving config file: "));
    EXPECT_TRUE(page->renaming_config()["P"].contains("field_config")); // the change stays in memory
}

// No profile file is written, so the page starts with neither a folder nor fields. The two clicks
// show the order of the checks: first the folder, then, once that is set, the fields.
TEST_F(RenamingPage, StartWarnsWithoutAFolderOrWithoutFields) {
    auto page = make_page();
    bool called = false;
    page->set_engine([&](auto&&...) { called = true; });
    dialogs::ScopedResponder answers;
    child<QPushButton>(page.get(), "startButton")->click();
    page->set_source_folder_path(QString::fromStdString(folder.path().string()));
    child<QPushButton>(page.get(), "startButton")->click();
    ASSERT_EQ(answers.requests().size(), 2);
    EXPECT_EQ(answers.requests()[0].text, "Please select a folder first.");
    EXPECT_EQ(answers.requests()[1].text, "Please add at least one renaming field.");
    // Gives a run that was started by mistake time to reach the engine before the flag is read.
    QTest::qWait(50);
    EXPECT_FALSE(called);
    EXPECT_TRUE(run_finished(page.get()));
}

// The engine is blocked on a flag, which lets the test look at the page in the middle of a run and
// edit a field there before letting the engine go on.
TEST_F(RenamingPage, TheButtonIsHeldDuringARunAndTheLogKeepsTheEnginesOrder) {
    folder.write("a.txt", "a");
    auto page = make_page();
    open_folder(*page, folder.path());
    child<QPushButton>(page.get(), "addFieldButton")->click();
    page->renaming_fields()[0]->display_text_edit()->setText("renamed");
    std::atomic<bool> release = false;
    Json seen_rules;
    std::string seen_filter;
    page->set_engine([&](const std::string& dir, const Json& rules, const renaming::LogCallback& log,
                         const std::string& filter, std::stop_token) {
        // The rules are copied here but compared after the run, when the field already holds the
        // edited text.
        seen_rules = rules;
        seen_filter = filter;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 300; ++i)
            log("line " + std::to_string(i));
        fs::rename(fs::path(dir) / "a.txt", fs::path(dir) / "renamed.txt");
    });
    auto* start = child<QPushButton>(page.get(), "startButton");
    start->click();
    EXPECT_EQ(start->text(), "Renaming...");
    EXPECT_FALSE(start->isEnabled());
    page->renaming_fields()[0]->display_text_edit()->setText("edited during the run");
    // Events are processed during this wait, so anything that would enable the button too early
    // gets its chance.
    QTest::qWait(30);
    EXPECT_FALSE(start->isEnabled());
    release = true;
    ASSERT_TRUE(wait_until([&] { return run_finished(page.get()); }));
    EXPECT_EQ(seen_rules[0]["display_text"], "renamed"); // the run got its own copy
    EXPECT_EQ(seen_filter, "All");
    const auto lines = log_lines(page.get());
    // Exactly 300 means that starting a run clears the log: building the page without a profile
    // file has already logged a line. It also shows that none of the queued lines was lost.
    ASSERT_EQ(lines.size(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(lines[i], QString("line %1").arg(i));
    EXPECT_EQ(column(page.get(), 0), QStringList{"renamed.txt"}); // the table shows the new names
}

// The engine creates a file and then throws. The table must still show just a.txt, so a failed run
// does not list the folder again, while the message goes to both the log and the error console.
TEST_F(RenamingPage, AnEngineFailureIsLoggedTheButtonComesBackAndTheTableStays) {
    folder.write("a.txt", "a");
    auto page = make_page();
    open_folder(*page, folder.path());
    child<QPushButton>(page.get(), "addFieldButton")->click();
    page->set_engine([&](const std::string& dir, const Json&, const renaming::LogCallback& log,
                         const std::string&, std::stop_token) {
        log("--- Starting ---");
        std::ofstream(fs::path(dir) / "new.txt") << "n";
        throw std::runtime_error("the folder cannot be listed");
    });
    common::ConsoleCapture console;
    child<QPushButton>(page.get(), "startButton")->click();
    ASSERT_TRUE(wait_until([&] { return run_finished(page.get()); }));
    EXPECT_THAT(log_lines(page.get()),
                ElementsAre("--- Starting ---", "A critical error occurred: the folder cannot be listed"));
    EXPECT_EQ(column(page.get(), 0), QStringList{"a.txt"});
    EXPECT_THAT(console.err(), HasSubstr("the folder cannot be listed"));

    // With no engine set, a start must still end normally and free the button. One log line
    // remains, so the messages of the failed run were cleared.
    page->set_engine(nullptr);
    child<QPushButton>(page.get(), "startButton")->click();
    ASSERT_TRUE(wait_until([&] { return run_finished(page.get()); }));
    EXPECT_THAT(log_lines(page.get()),
                ElementsAre("Error: Backend function 'rename_files_from_template' not found!"));
}

// Compares the preview with what the page's own engine then does to the same folder.
TEST_F(RenamingPage, ThePreviewShowsTheNamesARunThenGives) {
    test::copy_fixture(folder, "dated.jpg");
    test::copy_fixture(folder, "nodate.jpg", "b.jpg");
    // Shares its stem with the name planned for dated.jpg but not the extension, so that name must
    // not count as taken.
    folder.write("2021-07-04.txt", "taken");
    folder.write("notes.txt", "n");
    folder.write("c.png", "c");
    auto page = make_page();
    open_folder(*page, folder.path());
    choose_type(page.get(), ".jpg");
    auto* name = page->create_renaming_field("Field 1", panel_values("Original Name", "", "_", "Skip"));
    page->create_renaming_field("Field 2", panel_values("Date", "", "_", "Skip File"));
    // Keyed by the old name, so the checks do not depend on the order of the rows. A name missing
    // from the table reads as empty text and not as an error.
    const auto preview = [&] {
        std::map<QString, QString> m;
        const auto names = column(page.get(), 0), news = column(page.get(), RenamingMenu::NEW_NAME_COLUMN);
        for (int i = 0; i < names.size(); ++i)
            m[names[i]] = news[i];
        return m;
    };
    // The parts are the original name, its "_" and the date, which takes the form 2021-07-04 when
    // the format is empty. The last field also has a "_", but no separator follows the last part.
    ASSERT_TRUE(wait_until([&] { return preview()["dated.jpg"] == "dated_2021-07-04.jpg"; }));
    EXPECT_EQ(preview()["c.png"], ""); // not of the chosen type

    // The preview follows the template.
    name->separator_edit()->setText("~");
    ASSERT_TRUE(wait_until([&] { return preview()["dated.jpg"] == "dated~2021-07-04.jpg"; }));
    page->delete_renaming_field(name);
    ASSERT_TRUE(wait_until([&] { return preview()["dated.jpg"] == "2021-07-04.jpg"; }));
    // Kept from before the run, because afterwards the rows carry the new names and the plan could
    // no longer be read from the table.
    const auto planned = preview();

    child<QPushButton>(page.get(), "startButton")->click();
    ASSERT_TRUE(wait_until([&] { return run_finished(page.get()); }));
    // The files that are not of the chosen type must come through untouched; the planned names of
    // the .jpg files are added to them below.
    std::set<std::string> expected{"2021-07-04.txt", "notes.txt", "c.png"};
    for (const auto& [old_name, new_name] : planned)
        if (old_name.endsWith(".jpg")) expected.insert(new_name.toStdString());
    EXPECT_EQ(test::names_in(folder.path()), expected);
    EXPECT_EQ(planned.at("b.jpg").right(4), ".jpg");
    // Listed again after the run, the file already has the name the template gives it, which the
    // preview marks instead of repeating the name.
    ASSERT_TRUE(wait_until([&] { return preview()["2021-07-04.jpg"] == "(unchanged)"; }));
}

// The text "../" loses its slash and leaves "..", and with the extension ".jpg" the name becomes
// "...jpg". A leading dot hides a file, so the preview warns and the run must leave a.jpg as it
// is.
TEST_F(RenamingPage, APreviewedNameThatWouldHideTheFileIsRedAndTheRunRefusesIt) {
    folder.write("a.jpg", "x");
    auto page = make_page();
    open_folder(*page, folder.path());
    RenamingFieldPanel::Values dots = panel_values("Text", "", "", "Skip File");
    dots.display_text = "../";
    page->create_renaming_field("Field 1", dots);
    // The row is fetched once and read repeatedly, which relies on the preview filling in the
    // existing row rather than building a new one.
    auto* row = child<QTreeWidget>(page.get(), "fileTable")->topLevelItem(0);
    ASSERT_TRUE(wait_until([&] { return row->text(RenamingMenu::NEW_NAME_COLUMN).startsWith("...jpg"); }));
    EXPECT_EQ(row->text(RenamingMenu::NEW_NAME_COLUMN), "...jpg (refused: would hide the file)");
    EXPECT_EQ(row->foreground(RenamingMenu::NEW_NAME_COLUMN).color(), QColor("#E06C6C"));

    child<QPushButton>(page.get(), "startButton")->click();
    ASSERT_TRUE(wait_until([&] { return run_finished(page.get()); }));
    EXPECT_THAT(log_lines(page.get()),
                Contains("Skipping 'a.jpg': the new name '...jpg' would hide the file."));
    EXPECT_EQ(test::names_in(folder.path()), std::set<std::string>{"a.jpg"});
}

// The engine loops until it is asked to stop, so a page that did not pass the request on would
// hang the test when it is destroyed.
TEST_F(RenamingPage, ClosingThePageDuringARunStopsItBetweenFiles) {
    folder.write("a.txt", "a");
    auto page = make_page();
    open_folder(*page, folder.path());
    child<QPushButton>(page.get(), "addFieldButton")->click();
    std::atomic<bool> started = false;
    page->set_engine([&](const std::string&, const Json&, const renaming::LogCallback& log,
                         const std::string&, std::stop_token stop) {
        started = true;
        while (!stop.stop_requested()) {
            log("working");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    child<QPushButton>(page.get(), "startButton")->click();
    // Without this wait the page could be closed before the engine was ever entered, and the stop
    // would not be tried during a run.
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    page.reset();     // returns once the engine sees the stop
    QTest::qWait(20); // queued lines for the gone page are dropped
    // There is no value to compare; the result is that the page was destroyed and the queued
    // events were processed without trouble.
    SUCCEED();
}

} // namespace
} // namespace tessaly
