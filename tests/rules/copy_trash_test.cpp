// The Copy and Move to Trash actions and the name-clash policies: what the pass does, what its
// preview says beforehand, and that "Undo last run" gives the folders back as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "back_function/automation/pass_plan.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::automation {
namespace {
namespace fs = std::filesystem;
using config::Json;
using namespace std::chrono_literals;

using Snapshot = std::map<std::string, std::string>;

// Every file under `root` (the bin and the record left out) with its content and modification time.
Snapshot snapshot(const fs::path& root) {
    // The map is sorted by relative path, so two snapshots compare equal whatever order the
    // directory iterator gives. Folders are not recorded: an empty folder created or left behind
    // makes no difference between them.
    Snapshot files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).string();
        // The prefix test works on the text of the relative path. It skips
        // "bin/Trash/files/a.txt", but would also skip a file named "binary.txt", so a new test
        // must not give its own files such names.
        if (rel.starts_with("bin") || rel.starts_with("state") || !entry.is_regular_file()) continue;
        // With the time in the value, a file that comes back with the right bytes but a fresh
        // modification time still counts as changed.
        files[rel] = test::read_file(entry.path()) + " @" +
                     std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    return files;
}

// A null `clash` leaves the "Name Clash" key out altogether, which is how the table below tests
// the default policy.
Json action_rule(const char* action, const fs::path& destination, const char* clash = nullptr) {
    Json rule =
        Json{{"criteria", "Extension"}, {"Operation", "equals"}, {"Value", "txt"}, {"Action", action}};
    // An empty destination becomes a JSON null, the form used for Move to Trash, which has no
    // folder to name.
    rule["Details"] = destination.empty() ? Json() : Json(common::to_utf8(destination));
    if (clash) rule["Name Clash"] = clash;
    return rule;
}

// Counts back from now, so a larger `by` means an older file; the "keep newer" cases depend on
// this.
void age(const fs::path& file, std::chrono::hours by) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - by);
}

// Member order matters: `dir` is built before `data_home`, which needs its path, and is destroyed
// after it.
struct ActionRun {
    test::TempDir dir;
    common::ConsoleCapture quiet;
    // The user's own freedesktop trash, in the test's folder.
    test::ScopedEnv data_home{"XDG_DATA_HOME", (dir / "bin").string()};
    WorkerOptions options;
    ActionRun() {
        fs::create_directories(dir / "bin");
        // The record lies under "state", which `snapshot` skips, so writing down a run is not
        // taken for a change to the user's files.
        options.runs = std::make_shared<runs::RunStore>(dir / "state/operations.sqlite");
    }
    std::size_t in_bin() const {
        std::size_t n = 0;
        std::error_code ec;
        // The error_code overload makes a missing Trash folder count as 0 instead of throwing, so
        // this can be asked before anything was binned.
        for (fs::directory_iterator it(dir / "bin/Trash/files", ec), end; !ec && it != end; it.increment(ec))
            ++n;
        return n;
    }
    // The pass, after checking that its preview names the same operations.
    void pass(const Json& rule) {
        // The plan has to be made first: once the pass has run, the files it would name may have
        // moved.
        const auto plan = plan_pass(common::to_utf8(dir / "watched"), Json::array({rule}));
        std::vector<std::string> planned;
        for (const auto& op : plan.operations)
            planned.push_back(std::string(runs::kind_name(op.kind)) + " " +
                              fs::path(op.source).filename().string());
        run_pass(common::to_utf8(dir / "watched"), Json::array({rule}), options);
        std::vector<std::string> done;
        // With no undoable run `done` stays empty, and the check then holds only if the preview
        // was empty too.
        if (const auto id = options.runs->last_undoable_run("automation"))
            for (const auto& op : options.runs->operations(*id))
                if (op.state == runs::OperationState::Done)
                    done.push_back(std::string(runs::kind_name(op.kind)) + " " +
                                   fs::path(op.source).filename().string());
        // Comparing vectors checks order and number as well as kind and file name. Destinations
        // are not part of the comparison.
        EXPECT_EQ(done, planned) << "the preview said what the pass did";
    }
    void undo_last() {
        const auto id = options.runs->last_undoable_run("automation");
        // A failed ASSERT leaves this helper but not the calling test, whose own snapshot check
        // still follows.
        ASSERT_TRUE(id);
        const auto undo = runs::plan_undo(*options.runs, *id);
        ASSERT_TRUE(undo.plan) << undo.refusal;
        EXPECT_EQ(runs::execute_undo(*options.runs, *undo.plan).result.failed, 0u);
    }
};

TEST(CopyAction, CopiesKeepingTimesAndTheUndoTakesTheCopyBack) {
    ActionRun r;
    const fs::path file = r.dir.write("watched/notes.txt", "my notes");
    // Three days back, so that a copy stamped with the time of the pass would fail the time
    // comparison below.
    age(file, 72h);
    fs::create_directories(r.dir / "out");
    const Snapshot before = snapshot(r.dir.path());
    r.pass(action_rule("Copy", r.dir / "out"));
    EXPECT_EQ(test::read_file(r.dir / "out/notes.txt"), "my notes");
    EXPECT_EQ(fs::last_write_time(r.dir / "out/notes.txt"), fs::last_write_time(file));
    EXPECT_TRUE(fs::exists(file)) << "a copy leaves the source";
    r.undo_last();
    EXPECT_EQ(snapshot(r.dir.path()), before);
    EXPECT_EQ(r.in_bin(), 1u) << "the copy went into the bin, not away for good";
}

TEST(TrashAction, PutsTheFileInTheBinAndTheUndoBringsItBack) {
    ActionRun r;
    r.dir.write("watched/old.txt", "old");
    // The rule takes "txt" alone, so this file shows that the pass leaves its neighbours where
    // they are.
    r.dir.write("watched/keep.md", "kept");
    const Snapshot before = snapshot(r.dir.path());
    r.pass(action_rule("Move to Trash", {}));
    EXPECT_FALSE(fs::exists(r.dir / "watched/old.txt"));
    ASSERT_EQ(r.in_bin(), 1u);
    r.undo_last();
    EXPECT_EQ(snapshot(r.dir.path()), before);
}

// Ages are hours before now, so the smaller one is the newer file: 1h arriving against 5h there
// means the arriving file is newer.
struct ClashCase {
    const char* action;
    const char* clash;
    std::chrono::hours arriving_age, there_age;
    // What the destination holds afterwards under the name and under the numbered name.
    const char* under_name;
    const char* numbered; // "" for no such file
    bool source_stays;
};

class NameClashes : public ::testing::TestWithParam<ClashCase> {};

TEST_P(NameClashes, DoWhatThePolicySaysAndUndoGivesEverythingBack) {
    const ClashCase& c = GetParam();
    ActionRun r;
    age(r.dir.write("watched/a.txt", "arriving"), c.arriving_age);
    age(r.dir.write("out/a.txt", "there"), c.there_age);
    const Snapshot before = snapshot(r.dir.path());
    r.pass(action_rule(c.action, r.dir / "out", c.clash));
    EXPECT_EQ(test::read_file(r.dir / "out/a.txt"), c.under_name);
    // A missing numbered file reads as "", the same value the table uses for it, so one comparison
    // covers both outcomes.
    EXPECT_EQ(fs::exists(r.dir / "out/a_1.txt") ? test::read_file(r.dir / "out/a_1.txt") : "", c.numbered);
    EXPECT_EQ(fs::exists(r.dir / "watched/a.txt"), c.source_stays);
    // The skip cases change nothing on disk, and `undo_last` insists on finding a run, so it is
    // called only after a visible change.
    if (snapshot(r.dir.path()) != before) r.undo_last();
    EXPECT_EQ(snapshot(r.dir.path()), before) << "nothing is lost: the replaced file comes back from the bin";
}

// The "replace" rows let an older file (5h) overwrite a newer one (1h), which sets that policy
// apart from "keep newer".
INSTANTIATE_TEST_SUITE_P(Table, NameClashes,
                         ::testing::Values(ClashCase{"Move", nullptr, 1h, 1h, "there", "arriving", false},
                                           ClashCase{"Move", "number", 1h, 1h, "there", "arriving", false},
                                           ClashCase{"Move", "skip", 1h, 1h, "there", "", true},
                                           ClashCase{"Move", "replace", 5h, 1h, "arriving", "", false},
                                           ClashCase{"Move", "keep newer", 1h, 5h, "arriving", "", false},
                                           ClashCase{"Move", "keep newer", 5h, 1h, "there", "", true},
                                           ClashCase{"Copy", "replace", 5h, 1h, "arriving", "", true},
                                           ClashCase{"Copy", "skip", 1h, 1h, "there", "", true},
                                           ClashCase{"Copy", nullptr, 1h, 1h, "there", "arriving", true}),
                         [](const auto& info) {
                             // Test names must be unique. Both "keep newer" rows share action and
                             // clash, and the index separates them: Move_keep_newer_4 and
                             // Move_keep_newer_5.
                             std::string name = std::string(info.param.action) + "_" +
                                                (info.param.clash ? info.param.clash : "default") + "_" +
                                                std::to_string(info.index);
                             // GoogleTest wants letters, digits and underscores here, so the space
                             // in "keep newer" is replaced. The cast is needed because isalnum is
                             // undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
} // namespace tessaly::automation
