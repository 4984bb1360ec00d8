// A swap done through a temporary name never loses a file: not when a rename fails midway, and not
// when the process dies midway, after which the recorded run is undone step by step.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/renaming/rename_moves.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "platform/file_io.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly::renaming {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::names_in;
using Names = std::set<std::string>;

// a <-> b, written as three replaces of the name.
const char* SWAP = R"([{"type":"replace","find":"^a$","with":"T","regex":true},
                       {"type":"replace","find":"^b$","with":"a","regex":true},
                       {"type":"replace","find":"^T$","with":"b","regex":true}])";

// Runs the swap in a temporary folder with a rename call that the test can make fail. Traced
// through the chain, the name a becomes T and then b, while b becomes a, so each file wants the
// name the other one holds. On disk that takes three renames: a.txt to a temporary name, b.txt to
// a.txt, and the temporary name to b.txt.
class SwapMidway : public ::testing::Test {
protected:
    // Also called by hand between the rows of the first test, so it has to give the same two files
    // each time it runs.
    void SetUp() override {
        dir.write("a.txt", "A");
        dir.write("b.txt", "B");
    }
    // Renames with the platform's call, except the step for which `fails` says true.
    RenameSummary swap(std::function<bool(const fs::path& from, const fs::path& to)> fails,
                       runs::RunRecorder* recorder = nullptr) {
        RenameOptions options;
        options.transforms = config::parse_json_text(SWAP);
        options.recorder = recorder;
        options.order = "name"; // a.txt steps aside, whatever order the folder lists them in
        // An injected failure returns before the platform call, so the disk stays as it was and
        // the engine sees an ordinary rename error.
        options.rename_file = [fails](const fs::path& from, const fs::path& to) {
            if (fails(from, to)) return std::make_error_code(std::errc::permission_denied);
            return platform::rename_no_replace(from, to);
        };
        // The original name is the only field, so whatever differs in the new name comes from the
        // transforms.
        return run_template_renaming(
            test::u8(dir.path()), Json::array({test::field("Original Name")}),
            [this](const std::string& l) { lines.push_back(l); }, options);
    }
    // Name -> content of every entry.
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        // Folders are listed too: a test that keeps its record under state has to erase that key
        // before it compares.
        for (const auto& name : names_in(dir.path()))
            out[name] = test::read_file(dir / name);
        return out;
    }
    // Lets a predicate tell the steps apart: a temporary target is a file stepping aside, a
    // temporary source is a file leaving that name again.
    static bool temporary(const fs::path& p) { return p.filename().string().starts_with(TEMPORARY_PREFIX); }

    test::TempDir dir;
    // Each swap appends here, so a test that swaps more than once clears it in between.
    std::vector<std::string> lines;
    common::ConsoleCapture console;
};

TEST_F(SwapMidway, AFailedStepPutsEveryFileAtAVisibleNameAndSaysWhere) {
    const struct {
        const char* label;
        std::function<bool(const fs::path&, const fs::path&)> fails;
        // The whole folder as name to content: a file left at a temporary name would show up as an
        // unexpected key.
        std::map<std::string, std::string> want;
        int renamed, failed;
        const char* line;
    } rows[] = {
        {"stepping aside fails: nothing moves",
         [](const fs::path&, const fs::path& to) { return temporary(to); },
         {{"a.txt", "A"}, {"b.txt", "B"}},
         0,
         2,
         "Error renaming 'a.txt': it could not step aside"},
        {"the second file cannot take the first one's name: the first comes back",
         [](const fs::path& from, const fs::path&) { return from.filename() == "b.txt"; },
         {{"a.txt", "A"}, {"b.txt", "B"}},
         0,
         2,
         "Error renaming 'a.txt': its new name 'b.txt' is still taken; the file is now 'a.txt'"},
        {"the last step fails: the file goes to the next free name",
         [](const fs::path& from, const fs::path& to) { return temporary(from) && to.filename() == "b.txt"; },
         {{"a.txt", "B"}, {"b_1.txt", "A"}},
         1,
         1,
         "the file is now 'b_1.txt'"},
    };
    for (const auto& row : rows) {
        SetUp();
        // Clears what the previous row left behind, such as b_1.txt; the two files themselves are
        // removed and written afresh below.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "a.txt" && e.path().filename() != "b.txt") fs::remove(e.path());
        fs::remove(dir / "a.txt"), fs::remove(dir / "b.txt");
        SetUp();
        lines.clear();
        const auto s = swap(row.fails);
        EXPECT_EQ(contents(), row.want) << row.label;
        EXPECT_EQ(s.renamed, row.renamed) << row.label;
        EXPECT_EQ(s.failed, row.failed) << row.label;
        EXPECT_THAT(lines, ::testing::Contains(::testing::HasSubstr(row.line))) << row.label;
    }
}

// The child does the renaming and dies; the parent then works from the folder and the record
// alone, as a later process would.
TEST_F(SwapMidway, AProcessKilledMidwayLeavesARecordWhoseUndoGivesEveryFileBack) {
    runs::RunStore store(dir / "state/operations.sqlite");
    const pid_t child = ::fork();
    if (child == 0) {
        // An SQLite connection must not be carried across a fork, so the child opens its own
        // instead of using the parent's store.
        runs::RunStore child_store(dir / "state/operations.sqlite");
        runs::RunRecorder recorder(&child_store, "renaming", Json{{"folder", test::u8(dir.path())}});
        int step = 0;
        // Dies as the second rename starts: a.txt is at its temporary name, b.txt not moved yet.
        swap(
            [&step](const fs::path&, const fs::path&) {
                // _exit runs no destructors and no exit handlers, so the recorder gets no chance
                // to close the run. Status 0 marks this planned end; the _exit(1) further down is
                // reached only if the swap returns without a second rename.
                if (++step == 2) ::_exit(0);
                return false;
            },
            &recorder);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::remove_all(dir / "state" / "ignored"); // nothing; the folder holds the record only
    auto left = contents();
    left.erase("state");
    // With two entries at least one is not b.txt, so the search below cannot return end() and its
    // result may be dereferenced.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left["b.txt"], "B");
    const auto at_temporary =
        std::find_if(left.begin(), left.end(), [](const auto& e) { return e.first != "b.txt"; });
    EXPECT_TRUE(at_temporary->first.starts_with(TEMPORARY_PREFIX));
    EXPECT_EQ(at_temporary->second, "A");

    // The run was never finished, yet it must still be offered for undo.
    const auto run = runs::run_to_undo_next(store, "renaming");
    ASSERT_TRUE(run);
    const auto planned = runs::plan_undo(store, *run);
    ASSERT_TRUE(planned.plan) << planned.refusal;
    runs::execute_undo(store, *planned.plan);
    auto after = contents();
    after.erase("state");
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
}

// Three renames stand behind two renamed files, so the undo has to pass through the temporary name
// as well: b.txt steps aside, a.txt returns to b.txt, and the file that stepped aside returns to
// a.txt.
TEST_F(SwapMidway, AFinishedSwapIsUndoneLinkByLink) {
    runs::RunStore store(dir / "state/operations.sqlite");
    std::optional<std::int64_t> run;
    {
        // The inner scope ends the recorder before the undo is planned; the run id is copied out
        // because it is needed after that.
        runs::RunRecorder recorder(&store, "renaming", Json{{"folder", test::u8(dir.path())}});
        const auto s = swap([](const fs::path&, const fs::path&) { return false; }, &recorder);
        recorder.finish();
        // Counts files, not steps: the move to the temporary name does not add to it.
        ASSERT_EQ(s.renamed, 2);
        run = recorder.run_id();
    }
    ASSERT_TRUE(run);
    auto swapped = contents();
    swapped.erase("state");
    ASSERT_EQ(swapped, (std::map<std::string, std::string>{{"a.txt", "B"}, {"b.txt", "A"}}));
    // The temporary name was free when the undo was planned: the file the undo brings there first
    // is the one the run moved away from it.
    const auto planned = runs::plan_undo(store, *run);
    ASSERT_TRUE(planned.plan) << planned.refusal;
    // The streamed front() is evaluated only when the check fails, that is, when kept does have an
    // entry.
    EXPECT_TRUE(planned.plan->kept.empty()) << planned.plan->kept.front().reason;
    runs::execute_undo(store, *planned.plan);
    auto after = contents();
    after.erase("state");
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
}

} // namespace
} // namespace tessaly::renaming
