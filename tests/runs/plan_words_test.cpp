// The words a plan and a run are told in: a plan in the future tense, a run in the past, and the
// running system's own name for its bin.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/runs/run_plan.hpp"
#include "back_function/runs/run_report.hpp"
#include "platform/recycle_bin.hpp"

namespace tessaly::runs {
namespace {

#ifdef _WIN32
constexpr const char* BIN = "the Recycle Bin";
constexpr const char* OTHER_SYSTEMS_BIN = "trash";
#else
constexpr const char* BIN = "the trash";
constexpr const char* OTHER_SYSTEMS_BIN = "recycle bin";
#endif

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

PlannedOperation op(OperationKind kind, std::string source, std::string target = {}) {
    PlannedOperation o;
    o.kind = kind;
    o.source = std::move(source);
    o.target = std::move(target);
    return o;
}

PlanTotals totals_of(const std::vector<std::pair<OperationKind, std::size_t>>& counts) {
    PlanTotals totals;
    for (const auto& [kind, n] : counts)
        totals.by_kind[kind] = n;
    return totals;
}

TEST(RecycleBinWords, AreTheRunningSystemsOwn) {
    const auto& words = platform::recycle_bin_words();
#ifdef _WIN32
    EXPECT_EQ(words.name, "Recycle Bin");
#else
    EXPECT_EQ(words.name, "Trash");
#endif
    EXPECT_EQ(words.in_text, BIN);
    for (const auto kind : {OperationKind::Trash, OperationKind::Restore}) {
        const std::string said = action_words(kind);
        EXPECT_NE(said.find(BIN), std::string::npos) << said;
        EXPECT_EQ(lower(said).find(OTHER_SYSTEMS_BIN), std::string::npos) << said;
    }
}

struct TotalsCase {
    const char* name;
    std::vector<std::pair<OperationKind, std::size_t>> counts;
    std::string planned; // what a plan would do
    std::string done;    // what a run did
};

void PrintTo(const TotalsCase& c, std::ostream* os) {
    *os << c.name;
}

class TotalsLine : public testing::TestWithParam<TotalsCase> {};

TEST_P(TotalsLine, APlanSaysWhatItWouldDoAndARunWhatItDid) {
    const PlanTotals totals = totals_of(GetParam().counts);
    EXPECT_EQ(totals_lines(totals, Tense::Planned).front(), GetParam().planned);
    EXPECT_EQ(totals_lines(totals).front(), GetParam().planned) << "a plan unless told otherwise";
    EXPECT_EQ(totals_lines(totals, Tense::Done).front(), GetParam().done);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TotalsLine,
    testing::Values(TotalsCase{"sorting",
                               {{OperationKind::CreateFolder, 9}, {OperationKind::Move, 14}},
                               "Would create 9 folders, move 14 files",
                               "9 folders created, 14 files moved"},
                    TotalsCase{
                        "one_of_each_kind_in_the_order_a_reader_expects",
                        {{OperationKind::PlaceIcon, 1},
                         {OperationKind::RemoveFolder, 1},
                         {OperationKind::Delete, 1},
                         {OperationKind::Restore, 1},
                         {OperationKind::Trash, 1},
                         {OperationKind::Rename, 1},
                         {OperationKind::Move, 1},
                         {OperationKind::CreateFolder, 1}},
                        std::string("Would create 1 folder, move 1 file, rename 1 file, put 1 file into ") +
                            BIN + ", take 1 file back out of " + BIN +
                            ", delete 1 file for good, remove 1 empty folder, place 1 icon",
                        std::string("1 folder created, 1 file moved, 1 file renamed, 1 file put into ") +
                            BIN + ", 1 file taken back out of " + BIN +
                            ", 1 file deleted for good, 1 empty folder removed, 1 icon placed"},
                    TotalsCase{"into_the_bin",
                               {{OperationKind::Trash, 2}},
                               std::string("Would put 2 files into ") + BIN,
                               std::string("2 files put into ") + BIN},
                    TotalsCase{"nothing", {}, "Nothing to do", "Nothing done"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TotalsLine, FilesThatStayWouldStayInAPlanAndStayedAfterARun) {
    PlanTotals totals;
    totals.kept_by_reason = {{"no group matches", 2}, {"name taken at the destination", 1}};
    EXPECT_EQ(totals_lines(totals, Tense::Planned).back(),
              "3 files would stay (no group matches: 2, name taken at the destination: 1)");
    EXPECT_EQ(totals_lines(totals, Tense::Done).back(),
              "3 files stayed (no group matches: 2, name taken at the destination: 1)");
}

// After a run (an undo done from the command line), the totals count what was done, not what
// was planned: a skipped or failed operation is no "moved".
TEST(PlanLines, ARunsTotalsCountWhatItDidInThePastTense) {
    RunPlan plan;
    plan.operations = {op(OperationKind::Move, "/a/1", "/b/1"), op(OperationKind::Move, "/a/2", "/b/2"),
                       op(OperationKind::Move, "/a/3", "/b/3"), op(OperationKind::Trash, "/a/4")};
    plan.kept = {{"/a/5", "name taken"}};

    const std::vector<std::string> before = plan_lines(plan);
    EXPECT_EQ(before[before.size() - 2], std::string("Would move 3 files, put 1 file into ") + BIN);
    EXPECT_EQ(before.back(), "1 file would stay (name taken: 1)");
    EXPECT_EQ(before[3], std::string("put into ") + BIN + "  /a/4");

    RunResult result;
    result.outcomes = {{OperationOutcome::Status::Done, "", "/b/1"},
                       {OperationOutcome::Status::Skipped, "changed since the plan", ""},
                       {OperationOutcome::Status::Failed, "no space", ""},
                       {OperationOutcome::Status::Done, "", "/bin/4"}};
    const std::vector<std::string> after = plan_lines(plan, &result);
    EXPECT_EQ(after[after.size() - 2], std::string("1 file moved, 1 file put into ") + BIN);
    EXPECT_EQ(after.back(), "1 file stayed (name taken: 1)");
    EXPECT_EQ(after[1], "move  /a/2 -> /b/2  [skipped: changed since the plan]");

    result.outcomes[0].status = OperationOutcome::Status::Failed;
    result.outcomes[3].status = OperationOutcome::Status::Skipped;
    EXPECT_EQ(plan_lines(plan, &result)[after.size() - 2], "Nothing done");
}

// `tessaly-cli runs` tells a run's counts with the running system's bin.
TEST(RunLine, NamesTheRunningSystemsBin) {
    RunSummary run;
    run.tool = "journal";
    run.counts[{OperationKind::Trash, OperationState::Done}] = 2;
    run.counts[{OperationKind::Restore, OperationState::Done}] = 1;
    EXPECT_EQ(counts_text(run), std::string("2 put into ") + BIN + ", 1 taken out of " + BIN);
    EXPECT_EQ(lower(run_line(run)).find(OTHER_SYSTEMS_BIN), std::string::npos) << run_line(run);
}

} // namespace
} // namespace tessaly::runs
