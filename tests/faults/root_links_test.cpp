// Tessaly run as root, and another user who plants links where root will act: every attack is
// refused with the reason, and nothing of root's is touched or exposed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "back_function/automation/activity_log.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "back_function/desktop/organize.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "back_function/runs/plan_executor.hpp"
#include "back_function/vips/backup.hpp"
#include "platform/fake/recycle_bin_fake.hpp"
#include "platform/file_identity.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/as_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::OTHER_USER;
using test::read_file;
using test::u8;

// Matched as a substring, so the tests do not depend on the path in front of it, and each tool is
// held to the same wording.
constexpr std::string_view REFUSED = "is a link in a folder that another user can write";

// The test process acts as root, while plant() acts as the other user. root_only holds what must
// stay unchanged, shared is where both can create entries, and users belongs to the other user, so
// a file arriving there would be readable to them.
class RootUnderAttack : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, and another user to plant the links";
        // Mode 0755 lets the other user pass through the temporary folder to reach shared and
        // users; without it plant() could fail for lack of permission.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(root_only / "inner");
        // With mode 0700 the other user cannot enter, so anything that changes in here was done
        // with root's rights.
        fs::permissions(root_only, fs::perms::owner_all);
        std::ofstream(secret) << "root's secret";
        fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
        // The mode is set by a separate chmod because the umask would cut bits from the one given
        // at creation. 01777 lets every user add entries, and the sticky bit keeps users from
        // removing each other's.
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777); // like /tmp
        fs::create_directory(users);
        ::chown(users.c_str(), OTHER_USER, OTHER_USER);
    }
    // The link is made under the other user's id so that it belongs to them; one made by root
    // would not show the case under test. A failed ASSERT_EQ leaves only this helper, not the
    // calling test.
    void plant(const fs::path& link, const fs::path& to) {
        ASSERT_EQ(test::run_as(OTHER_USER, [&] { return ::symlink(to.c_str(), link.c_str()) == 0 ? 0 : 1; }),
                  0);
    }
    // Counts entries at every depth, without following links to folders, so 0 means that nothing
    // at all was written.
    std::size_t entries_in(const fs::path& folder) {
        return std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator{});
    }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of declaration.
    test::TempDir dir;
    fs::path root_only = dir / "root-only"; // 0700, root's
    fs::path secret = root_only / "secret.txt";
    fs::path shared = dir / "shared"; // 1777
    fs::path users = dir / "users";   // the other user's own folder
    common::ConsoleCapture console;
};

TEST_F(RootUnderAttack, AWatchedFolderSwappedForALinkIsNotActedUpon) {
    plant(shared / "watch", root_only);
    // secret.txt matches both rules. Followed through the link, the first would delete it and the
    // second would carry it to users / "loot".
    for (const Json& rules :
         {Json::array({test::rule("Extension", "equals", "txt", "Delete")}),
          Json::array({test::rule("Extension", "equals", "txt", "Move", u8(users / "loot"))})}) {
        automation::run_pass(u8(shared / "watch"), rules);
        EXPECT_EQ(read_file(secret), "root's secret");
        EXPECT_FALSE(fs::exists(users / "loot"));
    }
    // The folder appears twice in the message, first as the watched folder and then as the path
    // that was refused; here both are the same link.
    EXPECT_NE(console.err().find(u8(shared / "watch") + ": not acted upon: " + u8(shared / "watch")),
              std::string::npos)
        << console.err();
}

// The reverse of the watched-folder case: the source is a real folder and only the destination is
// a link.
TEST_F(RootUnderAttack, AMoveDestinationThatIsALinkTakesNoFileIntoRootsFolder) {
    const fs::path inbox = dir / "inbox";
    fs::create_directory(inbox);
    std::ofstream(inbox / "user.txt") << "planted";
    plant(shared / "dest", root_only / "inner");
    automation::WorkerOptions options;
    // Passing in a log of its own lets the test read the outcome once the pass is over.
    options.activity = std::make_shared<automation::ActivityLog>();
    automation::run_pass(u8(inbox),
                         Json::array({test::rule("Extension", "equals", "txt", "Move", u8(shared / "dest"))}),
                         options);
    EXPECT_TRUE(fs::exists(inbox / "user.txt"));
    EXPECT_EQ(entries_in(root_only / "inner"), 0u);
    const auto activities = options.activity->recent();
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_TRUE(activities[0].failed);
    EXPECT_NE(activities[0].outcome.find(REFUSED), std::string::npos) << activities[0].outcome;
}

// Sorting and undo (the plan executor) and the desktop organizer meet the same refusal.
TEST_F(RootUnderAttack, NoToolMovesAFileThroughALinkIntoRootsFolder) {
    plant(shared / "dest", root_only / "inner");
    const fs::path file = dir / "inbox" / "user.txt";
    fs::create_directory(file.parent_path());
    std::ofstream(file) << "planted";

    runs::RunPlan plan;
    runs::PlannedOperation move;
    move.source = u8(file);
    move.target = u8(shared / "dest" / "user.txt");
    // The identity is read from the real file just before the run, so a mismatch cannot be the
    // cause of the failure and the link remains as the reason.
    move.expected = platform::read_file_identity(file);
    plan.operations.push_back(move);
    const auto sorted = runs::execute_plan(plan, {});
    ASSERT_EQ(sorted.outcomes.size(), 1u);
    EXPECT_EQ(sorted.outcomes[0].status, runs::OperationOutcome::Status::Failed);
    EXPECT_NE(sorted.outcomes[0].detail.find(REFUSED), std::string::npos) << sorted.outcomes[0].detail;

    // Uses the same file again, which works only because the refused plan left it in place.
    const auto organized = desktop::move_files_to_folder({file}, u8(shared / "dest"));
    ASSERT_EQ(organized.size(), 1u);
    EXPECT_FALSE(organized[0].success);
    // A missing error becomes an empty string, so the check fails with a normal test failure
    // instead of an exception.
    EXPECT_NE(organized[0].error.value_or("").find(REFUSED), std::string::npos);

    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(entries_in(root_only / "inner"), 0u);
}

// The Logs page's undo: a rename seen under a folder that is now another user's link.
TEST_F(RootUnderAttack, AnUndoOfTheJournalActsOnNothingBehindALink) {
    // Gives the undo something real to act on: reversing a.txt to b.txt through the link would
    // rename this file to a.txt. Likewise, undoing the creation of secret.txt would remove root's
    // secret.
    std::ofstream(root_only / "b.txt") << "root's b";
    plant(shared / "w", root_only);
    platform::fake::FakeRecycleBin bin{dir / "bin"};
    journal::JournalEvent renamed;
    renamed.action_type = "renamed";
    renamed.src_path = u8(shared / "w/a.txt");
    renamed.dest_path = u8(shared / "w/b.txt");
    journal::JournalEvent created;
    created.action_type = "created";
    created.src_path = u8(shared / "w/secret.txt");
    for (const auto& event : {renamed, created}) {
        std::string why;
        EXPECT_FALSE(journal::undo_action_util(event, true, bin, &why));
        EXPECT_NE(why.find(REFUSED), std::string::npos) << why;
    }
    // Shows that the undo of the creation stopped before it asked the bin for anything.
    EXPECT_TRUE(bin.requests.empty());
    EXPECT_EQ(read_file(root_only / "b.txt"), "root's b");
    EXPECT_FALSE(fs::exists(root_only / "a.txt"));
    EXPECT_EQ(read_file(secret), "root's secret");
}

// Here the link is the watched file itself, and the backup folder belongs to the other user, so a
// copy would have put the secret's text within their reach.
TEST_F(RootUnderAttack, AVipFileThatIsALinkToRootsSecretIsNotCopied) {
    plant(shared / "vip.txt", secret);
    fs::create_directory(users / "bak");
    ::chown((users / "bak").c_str(), OTHER_USER, OTHER_USER);
    const auto events =
        vips::create_backup_on_change({u8(shared / "vip.txt")}, u8(users / "bak"), u8(dir / "store.json"));
    // A refused source is reported as an event in the returned list, while a refused backup
    // folder, in the next test, ends the whole call with BackupError.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(REFUSED), std::string::npos) << events[0];
    EXPECT_EQ(entries_in(users / "bak"), 0u);
}

TEST_F(RootUnderAttack, ABackupFolderSwappedForALinkMakesRootWriteNothingThere) {
    std::ofstream(dir / "mine.txt") << "root's own";
    plant(shared / "bak", root_only / "inner");
    try {
        vips::create_backup_on_change({u8(dir / "mine.txt")}, u8(shared / "bak"), u8(dir / "store.json"));
        // Reached only if the call returns normally, so a missing exception counts as a failure
        // too.
        ADD_FAILURE() << "the backup folder was used";
    } catch (const vips::BackupError& e) {
        EXPECT_NE(std::string(e.what()).find(REFUSED), std::string::npos) << e.what();
    }
    EXPECT_EQ(entries_in(root_only / "inner"), 0u);
}

} // namespace
} // namespace tessaly
