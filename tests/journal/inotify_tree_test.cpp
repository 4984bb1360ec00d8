// The home-folder watcher's tree, driven step by step: the test decides when the watcher reads,
// so a folder that is made and filled before the watcher looks is a fixture, not a race.
#include "platform/linux/inotify_tree.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/journal/usn_format.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform::linux_journal {
namespace {

namespace fs = std::filesystem;
namespace reason = journal::reason;

// A record as the rows would tell it: its reason and the path it names.
struct Told {
    std::uint32_t reason;
    std::string path;
    bool operator==(const Told&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Told& t) {
    return out << std::hex << t.reason << std::dec << " " << t.path;
}

class InotifyTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tessaly-tree-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
        inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(inotify_.valid());
        tree_ = std::make_unique<InotifyTree>(inotify_.get(), root_.string(), nullptr);
        ASSERT_TRUE(tree_->watch_all({}));
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string at(const std::string& relative) const { return (root_ / relative).string(); }
    void make_file(const std::string& relative) { std::ofstream(root_ / relative) << "x"; }

    // Reads what the kernel queued and hands it to the tree, as the watcher's loop does; a
    // `final` read is the one after the short wait for more.
    // What the tree leaves (the first half of a rename at the end) is handed in again.
    void read_once(bool final) {
        std::vector<std::byte> raw(1 << 16);
        const ssize_t n = ::read(inotify_.get(), raw.data(), raw.size());
        if (n > 0) held_.insert(held_.end(), raw.begin(), raw.begin() + n);
        const auto taken = tree_->take(held_, final);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken.consumed));
    }

    // The records written so far, each with the path it names now (its folder's path and name).
    std::vector<Told> records() {
        std::vector<std::byte> out(1 << 20);
        std::uint64_t usn = 8;
        const std::size_t n = tree_->write_records(out, usn, 0);
        std::vector<Told> told;
        for (std::size_t offset = 0; offset < n;) {
            auto [r, length] = journal::parse_usn_record(std::span<const std::byte>(out.data(), n), offset);
            if (!r) break;
            offset += length;
            const auto folder = tree_->path_of(r->parent_ref);
            told.push_back({r->reason & ~reason::CLOSE_FLAG, folder ? *folder + "/" + r->filename : "?"});
        }
        return told;
    }

    fs::path root_;
    UniqueFd inotify_;
    std::unique_ptr<InotifyTree> tree_;
    std::vector<std::byte> held_;
};

constexpr std::uint32_t CREATE = reason::FILE_CREATE_FLAG, OLD = reason::RENAME_OLD_NAME_FLAG,
                        NEW = reason::RENAME_NEW_NAME_FLAG;

TEST_F(InotifyTreeTest, AFileMovedIntoAFolderMadeJustBeforeIsAMoveAndNoCreation) {
    make_file("a/note.txt");
    read_once(true);
    ASSERT_EQ(records(), (std::vector<Told>{{CREATE, at("a/note.txt")}}));
    // Both before the watcher reads: the new folder is not watched when the file arrives.
    fs::create_directory(root_ / "b/texts");
    fs::rename(root_ / "a/note.txt", root_ / "b/texts/note.txt");
    read_once(false);
    read_once(true);
    EXPECT_EQ(records(), (std::vector<Told>{{CREATE, at("b/texts")}, {OLD, at("a/note.txt")}, {NEW, at("b/texts/note.txt")}}));
    // And back, once the folder is watched: a move between two true places.
    fs::rename(root_ / "b/texts/note.txt", root_ / "a/note.txt");
    read_once(true);
    EXPECT_EQ(records(), (std::vector<Told>{{OLD, at("b/texts/note.txt")}, {NEW, at("a/note.txt")}}));
}

// A busy watcher reads again before the rename's first half is taken: what the new folder's scan
// found must wait for it, or the move turns into a creation and its first half into nothing.
TEST_F(InotifyTreeTest, AMoveIntoANewFolderStaysAMoveWhileItsFirstHalfWaits) {
    make_file("a/note.txt");
    read_once(true);
    ASSERT_EQ(records(), (std::vector<Told>{{CREATE, at("a/note.txt")}}));
    fs::create_directory(root_ / "b/texts");
    fs::rename(root_ / "a/note.txt", root_ / "b/texts/note.txt");
    read_once(false);
    read_once(false);
    read_once(false);
    read_once(true);
    EXPECT_EQ(records(), (std::vector<Told>{{CREATE, at("b/texts")}, {OLD, at("a/note.txt")}, {NEW, at("b/texts/note.txt")}}));
}

TEST_F(InotifyTreeTest, AFolderMadeAndFilledBeforeTheWatcherLooksGivesEachEntryOnce) {
    fs::create_directories(root_ / "fill/sub");
    make_file("fill/one.txt");
    make_file("fill/sub/two.txt");
    read_once(false);
    // What the scan found waits for the events queued meanwhile, which tell the same entries.
    make_file("fill/three.txt");
    read_once(false);
    read_once(true);
    std::map<std::string, int> created;
    for (const auto& t : records()) {
        EXPECT_EQ(t.reason, CREATE) << t;
        ++created[t.path];
    }
    EXPECT_EQ(created, (std::map<std::string, int>{{at("fill"), 1},
                                                    {at("fill/sub"), 1},
                                                    {at("fill/one.txt"), 1},
                                                    {at("fill/sub/two.txt"), 1},
                                                    {at("fill/three.txt"), 1}}));
}

} // namespace
} // namespace tessaly::platform::linux_journal
