/*
 * Checks that a nested condition tree picks the same files in the automation pass and in the
 * sorting engine, and that the preview of both agrees with the run. One sample folder and one
 * sample tree serve both: the files are built with chosen sizes and ages, the plan is taken while
 * they are still in place, then the run is made and both folders are listed. Two further tests
 * cover a tree that cannot be read, which must leave files alone, and a configuration file that
 * must survive loading, saving and editing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "back_function/automation/folder_list.hpp"
#include "back_function/automation/pass_plan.hpp"
#include "back_function/automation/pass_rules.hpp"
#include "back_function/automation/rule.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "back_function/sorting/sorting_plan.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;
using namespace std::chrono_literals;

constexpr std::size_t MB = 1048576;

// "PDF or DOCX, larger than 5 MB, not modified in the last 30 days, name not matching ^draft".
const char* const EXAMPLE_TREE = R"J({"all": [
    {"any": [{"criteria": "Extension", "Operation": "equals", "Value": "pdf"},
             {"name_matches": "\\.docx$", "ignore_case": true}]},
    {"size": {"min": "5 MB"}},
    {"date": "modified", "not_within_last": "30 days"},
    {"none": [{"name_matches": "^draft"}]}]})J";

void make(const fs::path& path, std::size_t size, std::chrono::hours age) {
    // Creates the parent folders too, so callers need not set up the watched or source folder
    // first.
    fs::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary) << std::string(size, 'x'); }
    // The stream above is a temporary that is closed by now; a later flush would replace this time
    // with the current one.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// The example's folder: two files it takes and four it leaves.
void make_example_folder(const fs::path& folder) {
    // Passes every branch: a pdf, 6 MB against the minimum of 5, 40 days old against 30, and no
    // leading "draft".
    make(folder / "report.pdf", 6 * MB, 24h * 40);
    // The upper-case extension is taken only because the docx pattern has "ignore_case" set.
    make(folder / "Thesis.DOCX", 6 * MB, 24h * 90);
    // From here each file fails exactly one condition: the name, then the size (1 MB), the age (2
    // days) and the extension.
    make(folder / "draft-report.pdf", 6 * MB, 24h * 40);
    make(folder / "small.pdf", 1 * MB, 24h * 40);
    make(folder / "fresh.docx", 6 * MB, 24h * 2);
    make(folder / "movie.mkv", 6 * MB, 24h * 40);
}

// Lists one level only, and throws if the folder does not exist, so an archive that was never
// created fails the test.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

const std::set<std::string> TAKEN = {"Thesis.DOCX", "report.pdf"};
const std::set<std::string> LEFT = {"draft-report.pdf", "fresh.docx", "movie.mkv", "small.pdf"};

TEST(AutomationTree, TheExampleRuleMovesWhatItsPreviewSaid) {
    test::TempDir dir;
    const fs::path watched = dir / "watched", archive = dir / "archive";
    make_example_folder(watched);
    Json rule = Json::object();
    rule["Conditions"] = Json::parse(EXAMPLE_TREE);
    rule["Action"] = "Move";
    rule["Details"] = common::to_utf8(archive);
    const Json rules = Json::array({rule});

    // Planned before the pass, while the files are still in the watched folder for the plan to
    // find.
    const runs::RunPlan plan = automation::plan_pass(common::to_utf8(watched), rules);
    std::set<std::string> planned;
    for (const auto& op : plan.operations)
        if (op.kind == runs::OperationKind::Move) planned.insert(fs::path(op.source).filename().string());
    EXPECT_EQ(planned, TAKEN);

    automation::run_pass(common::to_utf8(watched), rules);
    EXPECT_EQ(names_in(archive), TAKEN);
    EXPECT_EQ(names_in(watched), LEFT);
}

TEST(AutomationTree, ATreeThatCannotBeReadMovesNothingAndSaysWhy) {
    test::TempDir dir;
    make(dir / "watched" / "a.pdf", 10, 0h);
    Json rule = Json::object();
    rule["Conditions"] = Json::parse(R"J({"any": [{"name_matches": "(unclosed"}]})J");
    // Delete makes the test strict: if an unreadable tree were taken as "no conditions", a.pdf
    // would be gone.
    rule["Action"] = "Delete";
    std::string error;
    automation::rule_condition(rule, &error);
    // Positions in the message count from 1, so any[1] is the first entry of the group.
    EXPECT_NE(error.find("any[1]: the pattern (unclosed is not a valid regular expression"), std::string::npos)
        << error;
    automation::run_pass(common::to_utf8(dir / "watched"), Json::array({rule}));
    EXPECT_TRUE(fs::exists(dir / "watched" / "a.pdf"));
}

TEST(AutomationTree, OldFilesLoadAndSaveByteForByteAndEditsKeepATree) {
    test::TempDir dir;
    // As the page wrote it before trees existed: one space per level, keys in the page's order.
    const std::string old_text = R"J([
 [
  "/home/u/Downloads",
  {
   "settings": {
    "enabled": true,
    "frequency": 0.25
   },
   "rules": [
    {
     "criteria": "Extension",
     "Operation": "equals",
     "Value": ".txt",
     "Action": "Move",
     "Details": "/home/u/Texts"
    },
    {
     "criteria": "Size (MB)",
     "Operation": "greater than",
     "Value": "100",
     "Action": "Delete",
     "Details": null
    }
   ]
  }
 ]
])J";
    const fs::path file = dir.write("automation_config.json", old_text);
    automation::FolderList list(common::to_utf8(file));
    list.load();
    // The file is compared as bytes after this, so indent, key order and the number 0.25 must all
    // survive the round trip.
    ASSERT_FALSE(list.save());
    EXPECT_EQ(test::read_file(file), old_text);

    // A tree is kept through an edit of the rule's own words.
    Json with_tree = list.rules("/home/u/Downloads")->at(0);
    // `with_tree` is a copy; the list itself changes only through `set_rule` below. The rule keeps
    // its flat criterion beside the tree.
    with_tree["Conditions"] = Json::parse(R"J({"all": [{"size": {"min": "5 MB"}}]})J");
    automation::Rule rule(with_tree);
    // Changing Move to Delete also has to clear the old destination "/home/u/Texts", which the
    // null check at the end confirms.
    rule.set_action("Delete");
    ASSERT_TRUE(list.set_rule("/home/u/Downloads", 0, rule));
    const Json& saved = list.rules("/home/u/Downloads")->at(0);
    EXPECT_EQ(saved["Conditions"], with_tree["Conditions"]);
    EXPECT_EQ(saved["Action"], "Delete");
    EXPECT_TRUE(saved["Details"].is_null());
}

TEST(SortingTree, AGroupWithATreeTakesWhatItsPreviewSaid) {
    test::TempDir dir;
    const fs::path source = dir / "source", archive = dir / "archive";
    make_example_folder(source);
    // Unlike the automation test, this one creates the archive before planning.
    fs::create_directories(archive);
    Json group = Json::object();
    group["name"] = "Old documents";
    group["destination"] = common::to_utf8(archive);
    // Left empty on purpose, so that the tree alone decides and the check on cautions means
    // something.
    group["criteria"] = Json::array();
    group["conditions"] = Json::parse(EXAMPLE_TREE);
    // A sorting tree holds the group's own criteria too: the first of the "any" in the sorting form.
    group["conditions"]["all"][0]["any"][0] = Json::parse(R"J({"field": "Extension", "operator": "equals", "value": ".pdf"})J");
    const Json groups = Json::array({group});

    common::ConsoleCapture console;
    const sorting::SortPlan plan = sorting::plan_sorting(Json::array(), common::to_utf8(source), groups, {});
    std::set<std::string> planned;
    // Moves alone are collected, so an operation of another kind would not disturb the comparison.
    for (const auto& op : plan.plan.operations)
        if (op.kind == runs::OperationKind::Move) planned.insert(fs::path(op.source).filename().string());
    EXPECT_EQ(planned, TAKEN);
    // The streamed message is evaluated only when the check fails, which means `cautions` has an
    // entry for front() to return.
    EXPECT_TRUE(plan.plan.cautions.empty()) << "a group with a tree is no group without criteria: "
                                            << plan.plan.cautions.front();

    // Takes the same arguments as the plan above; otherwise preview and run could not be compared.
    sorting::StartSorting(Json::array(), common::to_utf8(source), groups, {});
    EXPECT_EQ(names_in(archive), TAKEN);
    EXPECT_EQ(names_in(source), LEFT);
}

} // namespace
} // namespace tessaly
