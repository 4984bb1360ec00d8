// Who may see a folder's records: the folder's mode bits and POSIX ACL, and search rights on
// every folder above it, weighed for the client's own uid and groups, never for root's.
#include <fcntl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "journald/folder_access.hpp"
#include "platform/linux/unique_fd.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::journald {
namespace {

// The ACL text in the on-disk test spells Bob's number out as 61002, so changing BOB here means
// changing it there too.
constexpr uid_t ANN = 61001, BOB = 61002;
constexpr gid_t STAFF = 61100;

// Bob's own group stays 61002 in both of his peers; STAFF appears only in the list of further
// groups, so the group cases show that this list is weighed.
const Peer ann{ANN, ANN, {}}, bob{BOB, BOB, {}}, bob_in_staff{BOB, BOB, {STAFF}};

AccessNode plain(uid_t owner, gid_t group, mode_t mode) {
    return AccessNode{owner, group, mode, false, {}};
}

// The mode is left at 0, so for an ordinary user a grant can come only from the entries.
AccessNode with_acl(uid_t owner, gid_t group, std::vector<AclEntry> entries) {
    AccessNode node{owner, group, 0, true, std::move(entries)};
    return node;
}

struct Case {
    const char* name;
    AccessNode folder;
    Peer peer;
    bool may_read;
};

class Permission : public ::testing::TestWithParam<Case> {};

TEST_P(Permission, IsWeighedAsTheKernelWould) {
    // 4 is the read bit of an rwx digit; search, the 1 bit, is left to the may_list tests.
    EXPECT_EQ(permits(GetParam().folder, GetParam().peer, 4), GetParam().may_read);
}

// One class of entry decides, and its digit is tested against 4. With 0750 and group STAFF,
// bob_in_staff gets the 5, which holds read, while plain bob falls to the last digit, 0. The mask
// cuts named entries down: Bob's 7 under a mask of 0 leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Permission,
    ::testing::Values(
        Case{"OwnerOfAPrivateFolder", plain(ANN, ANN, 0700), ann, true},
        Case{"AnotherUserAtAPrivateFolder", plain(ANN, ANN, 0700), bob, false},
        Case{"GroupMember", plain(ANN, STAFF, 0750), bob_in_staff, true},
        Case{"NotInTheGroup", plain(ANN, STAFF, 0750), bob, false},
        Case{"WorldReadable", plain(ANN, ANN, 0755), bob, true},
        Case{"OwnerWithoutReadBits", plain(ANN, ANN, 0300), ann, false},
        Case{"RootSeesAll", plain(ANN, ANN, 0700), Peer{0, 0, {}}, true},
        // Mode bits alone would let Bob in here: the ACL names him and gives him nothing.
        Case{"NamedUserDenied",
             with_acl(ANN, ANN,
                      {{ACL_USER_OBJ, 0, 7},
                       {ACL_USER, BOB, 0},
                       {ACL_GROUP_OBJ, 0, 5},
                       {ACL_MASK, 0, 5},
                       {ACL_OTHER, 0, 5}}),
             bob, false},
        Case{"NamedGroupGranted",
             with_acl(ANN, ANN,
                      {{ACL_USER_OBJ, 0, 7},
                       {ACL_GROUP_OBJ, 0, 0},
                       {ACL_GROUP, STAFF, 5},
                       {ACL_MASK, 0, 5},
                       {ACL_OTHER, 0, 0}}),
             bob_in_staff, true},
        Case{"MaskLimitsANamedUser",
             with_acl(ANN, ANN,
                      {{ACL_USER_OBJ, 0, 7},
                       {ACL_USER, BOB, 7},
                       {ACL_GROUP_OBJ, 0, 0},
                       {ACL_MASK, 0, 0},
                       {ACL_OTHER, 0, 0}}),
             bob, false},
        // A matching group entry that grants nothing decides: "other" is not consulted.
        Case{"MatchingGroupWithoutRights",
             with_acl(ANN, STAFF,
                      {{ACL_USER_OBJ, 0, 7}, {ACL_GROUP_OBJ, 0, 0}, {ACL_MASK, 0, 7}, {ACL_OTHER, 0, 5}}),
             bob_in_staff, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MayList, NeedsSearchRightsOnEveryFolderAbove) {
    // A chain starts with the folder itself and goes up to the root. Ann reads the first through
    // its "other" digit 5, owns the second and passes the third; Bob owns the first but gets 0
    // from Ann's 0700.
    const AccessChain chain{plain(BOB, BOB, 0755), plain(ANN, ANN, 0700), plain(0, 0, 0755)};
    EXPECT_TRUE(may_list(chain, ann));
    EXPECT_FALSE(may_list(chain, bob)); // his own folder, but inside Ann's
    // The "other" digit 1 in 0711 is search without read, which is enough for a folder that is
    // only passed through. Ann is stopped at the first folder, where reading is needed and 0700
    // gives her nothing.
    const AccessChain through_0711{plain(BOB, BOB, 0700), plain(0, 0, 0711), plain(0, 0, 0755)};
    EXPECT_TRUE(may_list(through_0711, bob));
    EXPECT_FALSE(may_list(through_0711, ann));
    // An empty chain describes no folder at all, and the answer is no rather than a yes for want
    // of a refusal.
    EXPECT_FALSE(may_list(AccessChain{}, ann));
}

// On real folders: the chain read from an open folder gives the same answers.
TEST(AccessChainOnDisk, DescribesTheFolderAndItsRealAncestors) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folders to other users";
    test::TempDir dir;
    namespace fs = std::filesystem;
    const fs::path outer = dir / "outer", shared = dir / "outer/shared", denied = dir / "outer/denied";
    fs::create_directories(shared);
    fs::create_directories(denied);
    // Both users must be able to pass through the temporary folder, or the refusals below would
    // say nothing about the folders under test.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(::chown(outer.c_str(), ANN, ANN), 0);
    ASSERT_EQ(::chmod(outer.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(denied.c_str(), 0755), 0);
    // Everyone else gets r-x, so the entry naming 61002 is the only thing that keeps Bob out. The
    // mask entry has to be there because POSIX requires one as soon as an ACL names a user or
    // group.
    acl_t acl = acl_from_text("u::rwx,u:61002:---,g::r-x,m::r-x,o::r-x");
    ASSERT_NE(acl, nullptr);
    ASSERT_EQ(acl_set_file(denied.c_str(), ACL_TYPE_ACCESS, acl), 0) << "the volume keeps no ACLs";
    acl_free(acl);

    // A chain that can't be read is reported and becomes an empty one, because ASSERT macros can't
    // be used in a lambda that returns a value.
    const auto chain_of = [](const fs::path& p) {
        platform::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        auto chain = read_access_chain(fd.get());
        EXPECT_TRUE(chain.has_value()) << p;
        return chain.value_or(AccessChain{});
    };
    const auto shared_chain = chain_of(shared);
    EXPECT_GE(shared_chain.size(), 4u); // shared, outer, the temporary folder, ..., the root
    // Index 1 is the direct parent, and only outer was given to Ann, so this pins the order of the
    // chain on real folders.
    EXPECT_EQ(shared_chain[1].uid, ANN);
    EXPECT_TRUE(may_list(shared_chain, ann));
    EXPECT_TRUE(may_list(shared_chain, bob));
    const auto denied_chain = chain_of(denied);
    EXPECT_TRUE(denied_chain.front().has_acl);
    EXPECT_TRUE(may_list(denied_chain, ann));
    EXPECT_FALSE(may_list(denied_chain, bob));

    // Only the parent changes; shared keeps its 0755. The chain is read afresh because the one
    // taken earlier still holds outer's old mode. Bob now meets the digit 0 there instead of 1.
    ASSERT_EQ(::chmod(outer.c_str(), 0700), 0);
    EXPECT_FALSE(may_list(chain_of(shared), bob)); // no longer reachable for him
}

} // namespace
} // namespace tessaly::journald
