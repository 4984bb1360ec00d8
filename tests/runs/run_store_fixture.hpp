/*
 * Gives the store's tests a record in a temporary folder and a quick way to fill it. A test opens
 * its own store on the fixture's path, as often as it needs, and passes it in to have a complete
 * run written through a recorder: announced, each operation marked done, then finished. The paths
 * in these operations are only text to record; no file is moved.
 */
#pragma once
// The record of runs in a fresh folder, shared by the store's portable and POSIX-only tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::runs::store_test {

inline RecordedOperation store_op(OperationKind kind, std::string source, std::string target) {
    RecordedOperation r;
    r.kind = kind;
    r.source = std::move(source);
    r.target = std::move(target);
    // The same made-up identity for every operation, so tests can compare what they read back with
    // known values.
    r.identity = platform::FileIdentity{1, 2, 3, 4, false};
    return r;
}

class RunStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_.path() / "state" / "operations.sqlite"; }

    // One run of `n` moves, all done.
    std::int64_t record_run(RunStore& store, const std::string& tool, int n = 1) {
        RunRecorder recorder(&store, tool, config::Json{{"profile", "p"}});
        std::vector<RecordedOperation> ops;
        for (int i = 0; i < n; ++i)
            ops.push_back(
                store_op(OperationKind::Move, "/a/" + std::to_string(i), "/b/" + std::to_string(i)));
        // Returns the index of the first operation announced; outcomes are then reported by index,
        // here first + i.
        const auto first = recorder.announce(ops);
        for (int i = 0; i < n; ++i)
            recorder.done(first + static_cast<std::size_t>(i));
        recorder.finish();
        EXPECT_TRUE(recorder.run_id()) << recorder.problem();
        return recorder.run_id().value_or(0);
    }

    tessaly::test::TempDir dir_;
};

} // namespace tessaly::runs::store_test
