// A record of runs on a full disk: the run goes on and every file operation is done; the run
// says once that it is not recorded; once there is space again, runs are recorded again.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "tests/support/private_mounts.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::runs {
namespace {
namespace fs = std::filesystem;
using test::u8;

// Puts the record alone on a tmpfs of 512 KB, while the files to be renamed stay in the ordinary
// temporary folder, so a full disk hits the record and not the renames. Without root or the
// mounts, the tests are skipped.
class RecordOnAFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
        if (const auto why = test::enter_private_mounts()) GTEST_SKIP() << *why;
        disk_ = dir_.path() / "state";
        if (const auto why = test::mount_tmpfs(disk_, "size=512k")) GTEST_SKIP() << *why;
        // Set only once the mount has succeeded: TearDown runs after a skipped SetUp too, and must
        // then unmount nothing.
        mounted_ = true;
    }
    void TearDown() override {
        // A lazy unmount, which detaches the folder even if something on it is still open.
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }

    void fill() {
        std::ofstream filler(disk_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // The stream turns false at the first write that fails, which ends the loop with no space
        // left.
        while (filler.write(block.data(), block.size())) {
        }
    }

    // Names of over 200 characters make the record large: 300 operations hold more than 120,000
    // bytes in their source and target paths alone.
    RunPlan moves(int n) {
        RunPlan plan;
        plan.tool = "sorting";
        for (int i = 0; i < n; ++i) {
            std::string name(200, 'n');
            name += std::to_string(i);
            dir_.write("data/" + name, "content");
            PlannedOperation op;
            op.kind = OperationKind::Rename;
            op.source = u8(dir_ / "data" / name);
            op.target = op.source + ".sorted";
            // Read after the file is written, so the plan expects the file as it stands on disk.
            op.expected = platform::read_file_identity(op.source);
            plan.operations.push_back(op);
        }
        return plan;
    }

    test::TempDir dir_;
    fs::path disk_;
    bool mounted_ = false;
};

TEST_F(RecordOnAFullDisk, TheRunGoesOnUnrecordedAndSaysSoOnce) {
    RunStore store(disk_ / "operations.sqlite");
    store.prune(); // the record exists before the disk fills
    fill();
    const RunPlan plan = moves(300);
    RunRecorder recorder(&store, plan.tool, plan.settings);
    ExecutionOptions options;
    options.recorder = &recorder;
    options.batch = 20;
    const auto result = execute_plan(plan, options);
    EXPECT_EQ(result.done, 300u);
    for (const auto& op : plan.operations)
        EXPECT_TRUE(fs::exists(op.target));
    EXPECT_NE(recorder.problem().find("is full"), std::string::npos) << recorder.problem();
    // The first call hands the notice over and clears it, so the second finds none.
    EXPECT_TRUE(store.take_problem());
    EXPECT_FALSE(store.take_problem());

    // The same store is used again without being reopened, so an earlier failure must not stick to
    // it.
    fs::remove(disk_ / "filler");
    RunRecorder next(&store, "sorting", config::Json::object());
    next.before(OperationKind::Move, "/a", "/b", std::nullopt);
    next.finish();
    EXPECT_TRUE(next.problem().empty()) << next.problem();
    EXPECT_TRUE(next.run_id());
}

} // namespace
} // namespace tessaly::runs
