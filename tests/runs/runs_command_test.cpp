// tessaly-cli runs and undo: the list of runs, plain and as JSON, and undo from a terminal.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/runs_command.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::runs {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::u8;

// Works on real files and a real store in a temporary folder, and calls the command functions
// directly instead of starting the program, so exit codes and both output streams can be checked
// in the process.
class RunsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("data/a.txt", "a");
        dir_.write("data/b.txt", "b");
    }

    // A renaming run of the two files.
    void rename_run() {
        RunPlan plan;
        plan.tool = "renaming";
        plan.settings = Json{{"folder", u8(dir_ / "data")}};
        for (const char* name : {"a", "b"}) {
            PlannedOperation op;
            op.kind = OperationKind::Rename;
            op.source = u8(dir_ / "data" / (std::string(name) + ".txt"));
            op.target = u8(dir_ / "data" / (std::string(name) + "-2024.txt"));
            // The identity is read while the file still has its old name, so this must happen
            // before execute_plan.
            op.expected = platform::read_file_identity(op.source);
            plan.operations.push_back(op);
        }
        // The recorder lives only inside this function. By the time rename_run returns the run is
        // closed, and the list shows it as "finished" rather than still open.
        RunRecorder recorder(&store_, plan.tool, plan.settings);
        ExecutionOptions options;
        options.recorder = &recorder;
        execute_plan(plan, options);
    }

    // Both streams are emptied first, so an expectation sees the output of the latest call alone.
    // Text needed from an earlier call has to be read before the next one.
    int command(bool undo, std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return undo ? run_undo_command(args, out_, err_, store_) : run_runs_command(args, out_, err_, store_);
    }

    // Keep dir_ above store_: the store's path is built from it, and members are destroyed in
    // reverse order, so the store closes before its folder goes.
    test::TempDir dir_;
    RunStore store_{dir_.path() / "state/operations.sqlite"};
    std::ostringstream out_, err_;
};

TEST_F(RunsCommandTest, RunsListsIdToolTimeAndCountsNewestFirst) {
    rename_run();
    EXPECT_EQ(command(false, {}), 0) << err_.str();
    EXPECT_NE(out_.str().find("     1  renaming"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("finished    2 renamed"), std::string::npos) << out_.str();

    EXPECT_EQ(command(false, {"--json"}), 0);
    const Json list = config::parse_json_text(out_.str());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], 1);
    EXPECT_EQ(list[0]["tool"], "renaming");
    EXPECT_EQ(list[0]["state"], "finished");
    // Counts are nested by kind, then by state: two Rename operations that both succeeded give
    // rename, done, 2.
    EXPECT_EQ(list[0]["counts"]["rename"]["done"], 2);
    EXPECT_TRUE(list[0]["undone_by"].is_null());
}

TEST_F(RunsCommandTest, UndoWithoutAnIdTakesTheLastRunBackAndADryRunChangesNothing) {
    rename_run();
    EXPECT_EQ(command(true, {"--dry-run"}), 0) << err_.str();
    // The undo line runs backwards, from the name the run gave to the name before it.
    // make_preferred puts the separators in the platform's form, as the command prints them.
    EXPECT_NE(out_.str().find("rename  " + u8((dir_ / "data/a-2024.txt").make_preferred()) + " -> " +
                              u8((dir_ / "data/a.txt").make_preferred())),
              std::string::npos)
        << out_.str();
    EXPECT_TRUE(fs::exists(dir_ / "data/a-2024.txt"));

    EXPECT_EQ(command(true, {"--json"}), 0) << err_.str();
    const Json report = config::parse_json_text(out_.str());
    // The undo is recorded as a run of its own. It gets id 2 because the dry run before it took
    // none.
    EXPECT_EQ(report["run"], 2);
    EXPECT_EQ(report["operations"][0]["outcome"], "done");
    EXPECT_EQ(test::read_file(dir_ / "data/a.txt"), "a");
    EXPECT_EQ(test::read_file(dir_ / "data/b.txt"), "b");

    EXPECT_EQ(command(false, {}), 0);
    EXPECT_NE(out_.str().find("(undo of run 1)"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("(undone by run 2)"), std::string::npos) << out_.str();
    // Run 1 is undone and run 2 is itself an undo, so without an id no candidate is left. Naming
    // run 1 outright fails too, but with a reason that names run 2.
    EXPECT_EQ(command(true, {}), 1);
    EXPECT_NE(err_.str().find("no run to undo"), std::string::npos);
    EXPECT_EQ(command(true, {"1"}), 1);
    EXPECT_NE(err_.str().find("was undone already, by run 2"), std::string::npos) << err_.str();
}

TEST_F(RunsCommandTest, AFileChangedSinceIsReportedAndTheExitCodeSaysSo) {
    rename_run();
    // Appending changes the size, so the file no longer matches what the run recorded for it.
    std::ofstream(dir_ / "data/b-2024.txt", std::ios::app) << "edited";
    // Exit code 1 although a.txt is taken back: one file that stays is enough, and it does not
    // stop the others.
    EXPECT_EQ(command(true, {"1"}), 1);
    EXPECT_NE(out_.str().find("stays  " + u8((dir_ / "data/b-2024.txt").make_preferred()) +
                              "  (changed since the run)"),
              std::string::npos)
        << out_.str();
    EXPECT_TRUE(fs::exists(dir_ / "data/a.txt"));
}

TEST_F(RunsCommandTest, ARecordTheUserMayOnlyReadListsAndPlansButRefusesTheUndo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    rename_run();
    fs::permissions(dir_.path(), fs::perms::all);
    // The user's own files and record (with the journal files this process keeps open beside it).
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    // Root ignores these mode bits, so they count only for the child, which owns the file by then
    // and may read but not write it.
    ASSERT_EQ(::chmod((dir_.path() / "state/operations.sqlite").c_str(), 0400), 0);
    // The child has to be a separate process because it gives up root for good, while the parent
    // still needs it. It opens its own store, since an SQLite connection must not be carried
    // across a fork.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is no longer root, the process may not change its
        // group. Each failure below leaves by _exit with its own code, so the child never returns
        // into the test runner.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
        RunStore store(dir_.path() / "state/operations.sqlite");
        std::ostringstream out, err;
        if (run_runs_command({}, out, err, store) != 0 || out.str().find("renaming") == std::string::npos)
            ::_exit(11);
        if (run_undo_command({"--dry-run"}, out, err, store) != 0) ::_exit(12);
        std::ostringstream undo_out, undo_err;
        if (run_undo_command({}, undo_out, undo_err, store) != 1) ::_exit(13);
        if (undo_err.str().find("can be read but not written (Permission denied)") == std::string::npos)
            ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "11: runs, 12: the dry run, 13: the undo went on, 14: no reason given";
    EXPECT_TRUE(fs::exists(dir_ / "data/a-2024.txt")); // nothing was taken back unrecorded
}

TEST_F(RunsCommandTest, BadArgumentsGiveTheUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--limit"}, {"--limit", "x"}, {"extra"}})
        EXPECT_EQ(command(false, args), 2);
    // Bad arguments give 2, which keeps them apart from the 1 of an undo that is refused or
    // incomplete.
    EXPECT_EQ(command(true, {"twelve"}), 2);
    EXPECT_EQ(command(true, {"1", "2"}), 2);
    EXPECT_NE(err_.str().find("tessaly-cli undo"), std::string::npos);
}

} // namespace
} // namespace tessaly::runs
