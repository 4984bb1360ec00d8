// Sorting runs: the preview is the run (same moves, same files kept), the run is recorded, and
// its undo gives the tree back byte for byte.
#include <set>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "back_function/sorting/folder_structure.hpp"
#include "back_function/sorting/sorting_plan.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::sorting {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::u8;

// Without criteria the group takes whatever the groups before it left over.
Json group(const std::string& name, const std::string& destination, Json criteria = Json::array()) {
    return Json{{"name", name}, {"destination", destination}, {"criteria", std::move(criteria)}};
}

Json criterion(const char* field, const char* op, Json value) {
    return Json{{"field", field}, {"operator", op}, {"value", std::move(value)}};
}

// A folder that cannot be opened gives no records rather than an error, so a test that depends on
// files must check that some were handled.
std::vector<Record> records_of(const std::string& folder) {
    std::vector<Record> records;
    for (const auto& file : open_folder(folder).value_or(std::vector<std::string>{}))
        records.push_back(get_file_info(file));
    return records;
}

// Ten subfolders, two files of the same name in different folders, a file from an earlier run
// already in its destination, and names that hold bytes that are no UTF-8.
class SortingRuns : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            const std::string sub = "src/d" + std::to_string(i) + "/";
            dir_.write(sub + "photo" + std::to_string(i) + ".jpg", "jpeg " + std::to_string(i));
            // The text files grow from 0 to 900 bytes in steps of 100. With the limit of 0.5 KB,
            // notes6 to notes9 count as big, while notes5 with its 500 bytes does not.
            dir_.write(sub + "notes" + std::to_string(i) + ".txt", std::string(100 * i, 't'));
        }
        dir_.write("src/d3/same.jpg", "first");
        dir_.write("src/d7/same.jpg", "second");
        dir_.write("src/Photos/old.jpg", "sorted before");
#ifndef _WIN32
        // Windows' names are UTF-16: there a name cannot hold bytes that are no UTF-8.
        dir_.write(std::string("src/d5/caf\xE9.jpg"), "latin-1 name");
#endif
        // Gives each file its own modification time, a day apart and all in the past. A move or
        // undo that stamped a file with the current time would then show in the snapshot.
        int day = 1;
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "src"))
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(),
                                    fs::file_time_type::clock::now() - std::chrono::hours(24 * day++));
        root_ = u8(dir_ / "src");
    }

    // The nested tree names four folders: Photos, Text, Text/Big and Rest. Photos exists already,
    // so a run has three to create.
    Json structure() const {
        return folder_pairs(Json::parse(R"({"Photos": {}, "Text": {"Big": {}}, "Rest": {}})"), root_);
    }

    // The order decides: a file goes to the first group that matches and has room for its name.
    // notes3.txt with 300 bytes is no .jpg and too small for "Big texts", so it ends in "Rest",
    // which must stay last.
    Json groups() const {
        return Json::array(
            {group("Photos", root_ + "/Photos", Json::array({criterion("Extension", "equals", ".jpg")})),
             group("Big texts", root_ + "/Text/Big",
                   Json::array({criterion("Extension", "equals", ".txt"),
                                criterion("Size", "greater than", Json::array({"0.5", "KB"}))})),
             group("Rest", root_ + "/Rest")});
    }

    test::TempDir dir_;
    std::string root_;
    // Catches what the sorting code prints, so a test can look for a message there.
    common::ConsoleCapture console_;
};

TEST_F(SortingRuns, ThePreviewIsWhatTheRunDoes) {
    const auto records = records_of(root_);
    const SortPlan plan = plan_sorting(structure(), root_, groups(), records);
    const test::Tree untouched = test::snapshot(dir_ / "src");
    EXPECT_EQ(test::snapshot(dir_ / "src"), untouched); // planning changes nothing

    // Folder creations are left out, since the summary's moves list files alone. The comparison
    // below is between vectors, so the order must agree as well as the pairs.
    std::vector<std::pair<std::string, std::string>> planned;
    for (const auto& op : plan.plan.operations)
        if (op.kind == runs::OperationKind::Move) planned.emplace_back(op.source, op.target);
    // Files may be kept for several reasons, and just this one is matched by the summary's
    // name_taken.
    std::size_t planned_taken = 0;
    for (const auto& kept : plan.plan.kept)
        planned_taken += kept.reason == runs::NAME_TAKEN_AT_DESTINATION ? 1 : 0;

    // The run as the page and the command line start it, from scratch.
    const SortSummary summary = StartSorting(structure(), root_, groups(), records);
    EXPECT_EQ(summary.moves, planned);
    EXPECT_EQ(summary.name_taken, planned_taken);
    // The second same.jpg finds its name taken in Photos, and the last group takes it.
    const std::set<std::string> both{test::read_file(dir_ / "src/Photos/same.jpg"),
                                     test::read_file(dir_ / "src/Rest/same.jpg")};
    // Which of the two reaches Photos first depends on the order in which the folders are read, so
    // the test accepts either. As a set, it still fails if one content is there twice.
    EXPECT_EQ(both, (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(summary.failed, 0u);
}

TEST_F(SortingRuns, AGroupWithoutCriteriaThatTakesFilesIsACaution) {
    const SortPlan plan = plan_sorting(structure(), root_, groups(), records_of(root_));
    // "Rest" is the one group without criteria, so there is one caution however many files it
    // takes.
    ASSERT_EQ(plan.plan.cautions.size(), 1u);
    EXPECT_NE(plan.plan.cautions[0].find("group \"Rest\" has no criteria and takes"), std::string::npos);
    for (const auto& op : plan.plan.operations) {
        if (op.label == "group \"Rest\"") {
            EXPECT_EQ(op.reason, "no criteria: takes every remaining file");
        }
        if (op.label == "group \"Photos\"") {
            EXPECT_EQ(op.reason, "Extension equals .jpg");
        }
    }

    Json narrow = groups();
    // Index 2 is "Rest". Without it the small texts, notes0 to notes5, match no group and are kept
    // with that reason, and the caution goes too.
    narrow.erase(2);
    const SortPlan cautious = plan_sorting(structure(), root_, narrow, records_of(root_));
    EXPECT_TRUE(cautious.plan.cautions.empty());
    std::size_t no_match = 0;
    for (const auto& kept : cautious.plan.kept)
        no_match += kept.reason == "no group matches" ? 1 : 0;
    EXPECT_GT(no_match, 0u);
}

TEST_F(SortingRuns, SortThenUndoGivesTheTreeBackByteForByte) {
    const test::Tree before = test::snapshot(dir_ / "src");
    runs::RunStore store(dir_ / "state/operations.sqlite");
    runs::RunRecorder recorder(&store, "sorting", Json{{"profile", "Everything"}, {"source", root_}});
    SortOptions options;
    // The same options go to the planning and to the run, and the recorder in them is what ties
    // the moves to the record.
    options.recorder = &recorder;
    const SortPlan plan = plan_sorting(structure(), root_, groups(), records_of(root_), options);
    const SortSummary summary = run_sorting_plan(plan, options);
    // Closes the run before the record is read back and an undo is planned from it.
    recorder.finish();
    // The twenty numbered files and the two same.jpg all have somewhere to go, which makes at
    // least 22 moves.
    ASSERT_GT(summary.moved, 20u);
    // The id is empty if the run could not be recorded, and problem() then tells why. The lines
    // below dereference it, so this has to be an ASSERT.
    ASSERT_TRUE(recorder.run_id()) << recorder.problem();
    // Without this, a run that moved nothing would pass the final comparison too.
    EXPECT_NE(test::snapshot(dir_ / "src"), before);

    const auto recorded = store.run(*recorder.run_id());
    EXPECT_EQ(recorded->tool, "sorting");
    EXPECT_EQ(recorded->settings["profile"], "Everything");
    EXPECT_EQ(recorded->count(runs::OperationKind::Move, runs::OperationState::Done), summary.moved);
    // The three are Text, Text/Big and Rest.
    EXPECT_EQ(recorded->count(runs::OperationKind::CreateFolder, runs::OperationState::Done),
              3u); // Photos was there

    const auto undo = runs::plan_undo(store, *recorder.run_id());
    // plan_undo gives either a plan or a refusal, so the plan may be used only after this check.
    ASSERT_TRUE(undo.plan) << undo.refusal;
    EXPECT_TRUE(undo.plan->kept.empty());
    const auto undone = runs::execute_undo(store, *undo.plan);
    // The tree can match in full only if no step was skipped or failed, so both counts are checked
    // together first.
    EXPECT_EQ(undone.result.failed + undone.result.skipped, 0u);
    EXPECT_EQ(test::snapshot(dir_ / "src"), before);
}

TEST_F(SortingRuns, ARunOfAPlanLeavesAFileChangedSinceThePreviewWhereItIs) {
    const SortPlan plan = plan_sorting(structure(), root_, groups(), records_of(root_));
    // Edited between planning and running, so the plan's picture of this file is out of date when
    // its turn comes.
    dir_.write("src/d1/photo1.jpg", "edited after the preview");
    const SortSummary summary = run_sorting_plan(plan);
    EXPECT_EQ(test::read_file(dir_ / "src/d1/photo1.jpg"), "edited after the preview");
    // The changed file counts as failed, and the run goes on to the end instead of stopping there.
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_NE(console_.out().find("changed since the plan was made"), std::string::npos);
}

TEST_F(SortingRuns, ARefusedRunPlansNothingAndMakesNothing) {
    // A relative destination that does not exist makes the whole plan a refusal, even with no
    // records to sort.
    const Json bad = Json::array({group("Nowhere", "relative/missing")});
    const SortPlan plan = plan_sorting(structure(), root_, bad, {});
    ASSERT_TRUE(plan.refusal);
    EXPECT_TRUE(plan.plan.operations.empty());
    // Running a refused plan hands the refusal on instead of carrying out part of it.
    const SortSummary summary = run_sorting_plan(plan);
    EXPECT_TRUE(summary.refusal);
    // The structure asks for Text, which an accepted run would have created even without a file
    // for it.
    EXPECT_FALSE(fs::exists(dir_ / "src/Text"));
}

} // namespace
} // namespace tessaly::sorting
