// Which links root follows: none that another user could have placed or swapped in.
#include "platform/safe_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/as_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {
namespace fs = std::filesystem;
using test::OTHER_USER;

// Tests that run as root and let a second user act through run_as. The three folders differ in who
// may change the names inside: in mine only root, in shared everyone but under the sticky bit, in
// open_folder other users without that limit.
class RootPaths : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, whose guard this is, and another user to plant links";
        // The second user must be able to pass through the temporary folder to reach those below.
        // Without write access there, that user cannot swap the three folders themselves.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(mine);
        // create_directory is subject to the umask, so the wide modes are set by chmod afterwards.
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777); // like /tmp
        fs::create_directory(open_folder);
        ::chmod(open_folder.c_str(), 0757); // open to every other user, without the sticky bit
    }
    // A link made by the other user.
    void plant(const fs::path& link, const fs::path& to) {
        // The callback turns success into 0, and the link ends up owned by the other user.
        ASSERT_EQ(test::run_as(OTHER_USER, [&] { return ::symlink(to.c_str(), link.c_str()) == 0 ? 0 : 1; }),
                  0);
    }

    test::TempDir dir;
    fs::path mine = dir / "mine";        // root's own, 0755
    fs::path shared = dir / "shared";    // 1777
    fs::path open_folder = dir / "open"; // 0757
};

TEST_F(RootPaths, LinksNoOneElseCouldPlaceAreFollowed) {
    fs::create_symlink(mine, dir / "to-mine");       // root's link in root's folder
    // In a sticky folder an entry can be renamed or removed only by its owner, the folder's owner
    // or root, so the other user cannot replace this link.
    fs::create_symlink(mine, shared / "roots-link"); // root's link in a sticky folder
    // The second path runs on into names that do not exist yet. That is no reason to refuse it,
    // since a missing name holds no link.
    for (const fs::path& path : {mine / "a.txt", dir / "to-mine/not-yet/made.txt", shared / "roots-link/a"}) {
        std::string link;
        EXPECT_FALSE(check_foreign_links(path, &link)) << path << " refused for " << link;
        EXPECT_EQ(acting_path_refusal(path), std::nullopt);
    }
}

TEST_F(RootPaths, ALinkAnotherUserCouldPlaceIsRefusedWhereverItIsMet) {
    plant(shared / "theirs", mine);
    plant(open_folder / "theirs", mine);
    // Root owns this link, but in a writable folder without the sticky bit the other user could
    // delete it and make another under the same name. Owning the link is therefore not enough.
    fs::create_symlink(mine, open_folder / "roots-but-replaceable");
    fs::create_directory(dir / "users");
    ASSERT_EQ(::chown((dir / "users").c_str(), OTHER_USER, OTHER_USER), 0);
    plant(dir / "users/theirs", mine);
    fs::create_symlink(shared / "theirs", mine / "via"); // root's link leading to theirs
    // path is what gets checked, link the name that must be blamed. For mine/via/x the first link,
    // via, is root's and is followed; it leads to shared/theirs, and that second link is the one
    // reported.
    const struct {
        fs::path path;
        fs::path link;
    } cases[] = {
        {shared / "theirs", shared / "theirs"},            // the last name itself
        {shared / "theirs/secret.txt", shared / "theirs"}, // a folder on the way
        {open_folder / "theirs/x", open_folder / "theirs"},
        {open_folder / "roots-but-replaceable/x", open_folder / "roots-but-replaceable"},
        {dir / "users/theirs/x", dir / "users/theirs"}, // in a folder the other user owns
        {mine / "via/x", shared / "theirs"},            // reached through a trusted link
    };
    for (const auto& c : cases) {
        std::string link;
        EXPECT_EQ(check_foreign_links(c.path, &link), make_error_code(PathRefusal::ForeignLink)) << c.path;
        EXPECT_EQ(link, c.link.native());
        const auto why = acting_path_refusal(c.path);
        ASSERT_TRUE(why) << c.path;
        EXPECT_NE(why->find(c.link.native()), std::string::npos) << *why;
    }
}

// The check and the act are two calls; a folder swapped for a link between them changes nothing.
TEST_F(RootPaths, AHeldPathActsInTheFolderThatWasChecked) {
    // Both folders get an f.txt, so a removal that went through the swapped link would show as the
    // loss of root's file.
    std::ofstream(mine / "f.txt") << "root's";
    ASSERT_EQ(test::run_as(OTHER_USER,
                           [&] {
                               return ::mkdir((shared / "theirs").c_str(), 0755) == 0 &&
                                              std::ofstream(shared / "theirs/f.txt").put('u').good()
                                          ? 0
                                          : 1;
                           }),
              0);
    HeldPath held;
    // At this point theirs is a real folder. That it belongs to another user does not matter here;
    // only links are refused.
    ASSERT_EQ(hold_for_acting(shared / "theirs/f.txt", held), std::nullopt);
    ASSERT_EQ(test::run_as(OTHER_USER,
                           [&] {
                               // The checked folder becomes old and a link to mine takes its name.
                               // The sticky bit allows this, because the other user owns theirs.
                               return ::rename((shared / "theirs").c_str(), (shared / "old").c_str()) == 0 &&
                                              ::symlink(mine.c_str(), (shared / "theirs").c_str()) == 0
                                          ? 0
                                          : 1;
                           }),
              0);
    // The removal must land in the folder that was checked, now called old, and not in the one the
    // name leads to now.
    EXPECT_TRUE(fs::remove(held.path()));
    EXPECT_TRUE(fs::exists(mine / "f.txt"));
    EXPECT_FALSE(fs::exists(shared / "old/f.txt"));
    // Checked afresh, the planted link is refused.
    EXPECT_NE(hold_for_acting(shared / "theirs/f.txt", held), std::nullopt);
}

TEST_F(RootPaths, OnlyAFolderNoOtherUserCanChangeIsPrivate) {
    // inside is root's own, but the other user can rename it away in open_folder and put another
    // folder there, so the parents count as well.
    fs::create_directory(open_folder / "inside");
    fs::create_directory(shared / "roots");
    fs::create_directory(dir / "users");
    ASSERT_EQ(::chown((dir / "users").c_str(), OTHER_USER, OTHER_USER), 0);
    fs::create_directory(dir / "group");
    // Root stays the owner; with mode 0775 it is the group's write bit alone that opens this
    // folder.
    ASSERT_EQ(::chown((dir / "group").c_str(), 0, OTHER_USER), 0);
    ASSERT_EQ(::chmod((dir / "group").c_str(), 0775), 0);
    EXPECT_FALSE(check_private_folder(mine));
    EXPECT_FALSE(check_private_folder(shared / "roots")) << "a sticky folder keeps root's folder root's";
    // shared is refused although shared/roots passed: everyone may add names in shared, but nobody
    // else can replace root's folder there.
    for (const fs::path& folder : {shared, open_folder, open_folder / "inside", dir / "users", dir / "group"})
        EXPECT_EQ(check_private_folder(folder), make_error_code(PathRefusal::UnsafeFolder)) << folder;
}

} // namespace
} // namespace tessaly::platform
