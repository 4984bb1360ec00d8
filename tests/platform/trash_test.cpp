// The freedesktop.org trash: which folder takes an item, what its .trashinfo says, and which
// trash folders are refused. The volume cases mount a small tmpfs in a mount namespace of the
// test's own (root only), so nothing of the machine's is touched.
#include "platform/linux/freedesktop_trash.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/recycle_bin.hpp"
#include "tests/support/as_user.hpp"
#include "tests/support/private_mounts.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {
namespace fs = std::filesystem;
using test::OTHER_USER;
using test::read_file;

// What a record says about one trashed item. The date is kept as written, and the tests match its
// form.
struct TrashInfo {
    std::string path; // decoded
    std::string date;
};

// Reads a .trashinfo as the trash's own tools do: a key file whose Path is percent-decoded.
std::optional<TrashInfo> read_info(const fs::path& file) {
    std::istringstream lines(read_file(file));
    std::string line;
    // The group header has to be the very first line, with nothing before it.
    if (!std::getline(lines, line) || line != "[Trash Info]") return std::nullopt;
    TrashInfo info;
    int keys = 0;
    while (std::getline(lines, line)) {
        ++keys;
        if (line.rfind("Path=", 0) == 0) {
            const std::string raw = line.substr(5);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Both digits must exist, so a percent sign too near the end is copied as it is.
                // In a%20b the sign is at 1, the digits 20 read in base 16 give 32, a blank, and i
                // moves to 3 so that the loop goes on with b.
                if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(raw[i + 1]) &&
                    std::isxdigit(raw[i + 2])) {
                    info.path.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    info.path.push_back(raw[i]);
                }
            }
        } else if (line.rfind("DeletionDate=", 0) == 0) {
            info.date = line.substr(13);
        } else {
            return std::nullopt; // a stray line: the key file was split
        }
    }
    // Exactly two lines may follow the header. A name written with a raw newline would add one,
    // which either fails above as a stray line or raises this count.
    if (keys != 2) return std::nullopt;
    return info;
}

// Finds the record of an item in the trash: Trash/files/a.txt gives Trash/info/a.txt.trashinfo,
// with the whole file name kept, extension included.
fs::path info_of(const fs::path& in_bin) {
    return in_bin.parent_path().parent_path() / "info" / (in_bin.filename().native() + ".trashinfo");
}

// Gives each test a home and data folder of its own, so the trash under test is not the real one.
// home has to stay the first member, because the others take their paths from it while they are
// built.
class HomeTrash : public ::testing::Test {
protected:
    test::TempDir home;
    test::ScopedEnv home_env{"HOME", home.path().string()};
    test::ScopedEnv data_env{"XDG_DATA_HOME", (home.path() / "data").string()};
    // Not created here: the first call to trash has to make it together with files and info.
    fs::path trash = home.path() / "data/Trash";
};

// label becomes part of the test's name, where blanks and arbitrary bytes are not allowed, so the
// file name itself could not serve.
struct NameCase {
    const char* label;
    std::string name;
};

// Builds a name of exactly the given size, which must be at least 4 or the unsigned subtraction
// wraps. For 255 the letters stop at 250 bytes, as one more would pass 251; a single x makes 251
// and .txt brings it to 255.
std::string utf8_name(std::size_t bytes) {
    // Two-byte letters, so that a cut in the wrong place would split one.
    std::string name;
    while (name.size() + 2 <= bytes - 4)
        name += "\xC3\xA9";
    while (name.size() < bytes - 4)
        name += "x";
    return name + ".txt";
}

// The size must be at least 12, so that index 7 still lies in the run of b. The bytes FF and FE
// occur nowhere in valid UTF-8, so shortening such a name cannot count on whole characters.
std::string byte_name(std::size_t bytes) {
    std::string name(bytes - 4, 'b');
    name[0] = '\xFF'; // not UTF-8
    name[7] = '\xFE';
    return name + ".dat";
}

class TrashNames : public HomeTrash, public ::testing::WithParamInterface<NameCase> {};

// Every name comes back, by the standard's own rule, to its place: twice the same name too.
TEST_P(TrashNames, ATrashedItemIsRecordedUnderAFittingNameAndRestoresToItsOwnName) {
    const std::string name = GetParam().name;
    const fs::path original = home.path() / "docs" / name;
    // The second round trashes a new file of the same path while the first is still in the trash.
    // It therefore needs another entry name but the same Path in its record.
    for (const std::string content : {"first", "second"}) {
        fs::create_directories(original.parent_path());
        { std::ofstream(original) << content; }
        fs::path in_bin;
        ASSERT_FALSE(linux_trash::trash(original, in_bin));
        // symlink_status looks at the name itself, so a dangling link left behind would count as
        // still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(original)));
        EXPECT_EQ(in_bin.parent_path(), trash / "files");
        EXPECT_EQ(read_file(in_bin), content);
        const fs::path info = info_of(in_bin);
        EXPECT_LE(info.filename().native().size(), 255u);
        const auto record = read_info(info);
        ASSERT_TRUE(record) << read_file(info);
        // The record holds the full original name even where the entry name had to be cut.
        EXPECT_EQ(record->path, original.native());
        EXPECT_TRUE(std::regex_match(record->date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    }
    // Restore both as a trash tool would: each info's Path is where its file goes.
    std::set<std::string> restored;
    // Each record is matched to its file by taking .trashinfo off its name. The order of a
    // directory listing is not fixed, so the contents are gathered in a set. Only files changes
    // during the loop, not the info folder being read.
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        const auto record = read_info(entry.path());
        ASSERT_TRUE(record);
        const std::string stem = entry.path().filename().native();
        const fs::path file =
            trash / "files" / stem.substr(0, stem.size() - std::string(".trashinfo").size());
        restored.insert(read_file(file));
        // Both records lead to the same place, so the copy restored first has to make way for the
        // second. In the first round nothing is there, and remove just returns false.
        fs::remove(record->path);
        fs::rename(file, record->path);
        EXPECT_TRUE(fs::exists(original));
    }
    EXPECT_EQ(restored, (std::set<std::string>{"first", "second"}));
}

// A file name may have 255 bytes on the usual Linux file systems, and .trashinfo takes 10 of them.
// So 245 is the longest name that fits whole, 246 the first that must be cut, and 255 the longest
// a file can have. Even the name of 245 needs cutting for its second copy, which has to differ
// from the first.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TrashNames,
    ::testing::Values(NameCase{"Utf8Of245", utf8_name(245)}, NameCase{"Utf8Of246", utf8_name(246)},
                      NameCase{"Utf8Of255", utf8_name(255)}, NameCase{"BytesOf245", byte_name(245)},
                      NameCase{"BytesOf246", byte_name(246)}, NameCase{"BytesOf255", byte_name(255)}),
    [](const auto& info) { return info.param.label; });

TEST(TrashEntryName, AShortenedNameKeepsItsExtensionAndWholeCharacters) {
    const std::string name = utf8_name(255);
    // The number asked for shows up as a tag before the extension, here ~1.
    const std::string entry = linux_trash::trash_entry_name(name, 1);
    EXPECT_LE(entry.size() + std::string(".trashinfo").size(), 255u);
    EXPECT_TRUE(entry.ends_with("~1.txt")) << entry;
    // Cut after a whole two-byte letter: the byte before the tag starts no unfinished character.
    const std::string stem = entry.substr(0, entry.size() - 6);
    // The 6 bytes taken off are ~1.txt. An entry has at most 245 bytes, which leaves 239 at most,
    // all from the 250 bytes of two-byte letters; an odd count would mean that half a letter was
    // left.
    EXPECT_EQ(stem.size() % 2, 0u);
    // Another number must give another name, or two items with the same long name would collide.
    EXPECT_NE(linux_trash::trash_entry_name(name, 2), entry);
}

// Names that a raw Path would garble: the standard's decoding gives each back exactly.
TEST_F(HomeTrash, ThePathOfEveryNameSurvivesTheStandardsDecoding) {
    // Written raw, %41%2F.txt would decode to A/.txt and the newline would split the key file. The
    // last name is not valid UTF-8 and must still come back byte for byte.
    for (const std::string name :
         {"%41%2F.txt", "sp ace%20.txt", "a#b?.txt", "new\nline.txt", "\xFFraw.bin"}) {
        const fs::path original = home.write("docs/" + name, "x");
        fs::path in_bin;
        ASSERT_FALSE(linux_trash::trash(original, in_bin)) << name;
        const auto record = read_info(info_of(in_bin));
        ASSERT_TRUE(record) << "the key file of " << name << " was split";
        EXPECT_EQ(record->path, original.native());
    }
    // Slashes stay, while the percent sign itself becomes %25: %41 is stored as %2541, which
    // decodes once to %41 and not to A.
    EXPECT_EQ(linux_trash::escaped_trash_path("/a b/%41%2F#\n"), "/a%20b/%2541%252F%23%0A");
}

TEST_F(HomeTrash, NothingThereIsNoSuchFile) {
    fs::path in_bin;
    EXPECT_EQ(linux_trash::trash(home / "none.txt", in_bin), std::errc::no_such_file_or_directory);
}

// A second volume: a tmpfs open to everyone, as a shared data disk or a USB stick often is.
class VolumeTrash : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
        // The private namespace has to come before the mount, or the tmpfs would appear outside
        // the test as well.
        if (const auto why = test::enter_private_mounts()) GTEST_SKIP() << *why;
        volume = dir.path() / "volume";
        if (const auto why = test::mount_tmpfs(volume, "size=4m,mode=1777")) GTEST_SKIP() << *why;
        // Set only once the mount has worked, because TearDown runs even when SetUp skipped the
        // test, and there may then be nothing to unmount.
        mounted = true;
        fs::permissions(dir.path(), fs::perms::all); // the other user must reach the volume
        file = volume / "work" / "report.txt";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "root's report";
    }
    void TearDown() override {
        // MNT_DETACH takes the mount out of the tree at once, even if something on it is still in
        // use. This happens before dir is destroyed.
        if (mounted) ::umount2(volume.c_str(), MNT_DETACH);
    }
    // Trashes file and keeps the place it went to for the tests to look at. The error code is
    // empty on success, hence the ASSERT_FALSE around the calls.
    std::error_code trash_file() {
        fs::path in_bin;
        const auto ec = linux_trash::trash(file, in_bin);
        last_in_bin = in_bin;
        return ec;
    }

    test::TempDir dir;
    // The home lies on another file system than the volume, so an item on the volume belongs in a
    // trash at the volume's top and not in the home trash.
    test::ScopedEnv home_env{"HOME", (dir.path() / "home").string()};
    test::ScopedEnv data_env{"XDG_DATA_HOME", (dir.path() / "home/data").string()};
    fs::path volume;
    fs::path file;
    fs::path last_in_bin;
    bool mounted = false;
};

TEST_F(VolumeTrash, TheVolumesOwnPrivateTrashIsMadeAndPathIsRelativeToTheVolume) {
    ASSERT_FALSE(trash_file());
    // The number is the user's id, and this test runs as root.
    const fs::path own = volume / ".Trash-0";
    EXPECT_EQ(last_in_bin, own / "files/report.txt");
    struct stat st {};
    // lstat does not follow links, so the mode read is that of .Trash-0 itself. The mask 07777
    // drops the file type and keeps the permission bits along with setuid, setgid and sticky.
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const auto record = read_info(own / "info/report.txt.trashinfo");
    ASSERT_TRUE(record);
    // A path relative to the volume's top stays true wherever the volume is mounted next.
    EXPECT_EQ(record->path, "work/report.txt");
}

TEST_F(VolumeTrash, AnAdministratorsStickyTrashIsUsedAndANonStickyOneIsNot) {
    fs::create_directory(volume / ".Trash");
    // fs::perms::all is 0777 and does not include the sticky bit.
    fs::permissions(volume / ".Trash", fs::perms::all);
    ASSERT_FALSE(trash_file());
    EXPECT_EQ(last_in_bin, volume / ".Trash-0/files/report.txt")
        << "a .Trash without the sticky bit is skipped";
    // The first call moved the file away, so it has to be written again.
    std::ofstream(file) << "again";
    ASSERT_EQ(::chmod((volume / ".Trash").c_str(), 01777), 0);
    // The .Trash-0 from the first call still exists, so this also shows that a sticky .Trash is
    // preferred to it. The user's part in it is the subfolder named by the id.
    ASSERT_FALSE(trash_file());
    EXPECT_EQ(last_in_bin, volume / ".Trash/0/files/report.txt");
    const auto record = read_info(volume / ".Trash/0/info/report.txt.trashinfo");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, "work/report.txt");
}

// What another user planted in the volume's top never receives this user's files.
TEST_F(VolumeTrash, AnotherUsersTrashFolderOrALinkIsRefusedAndTheFileStays) {
    struct Plant {
        const char* label;
        // A plain function pointer is enough, as the lambdas capture nothing and get the volume as
        // their argument.
        bool (*make)(const fs::path& volume); // true when planting failed
        bool by_root = false;
    };
    // mkdir, chmod and symlink return 0 on success, so a chain joined by || goes on while the
    // steps work and turns true at the first failure. chmod follows mkdir where the exact mode
    // matters, since the umask takes bits away.
    const Plant plants[] = {
        {"a 0777 .Trash-0 of another user's",
         [](const fs::path& v) {
             return ::mkdir((v / ".Trash-0").c_str(), 0777) || ::chmod((v / ".Trash-0").c_str(), 0777);
         }},
        {"a .Trash-0 linked to another user's folder",
         [](const fs::path& v) {
             return ::mkdir((v / "mine").c_str(), 0777) ||
                    ::symlink((v / "mine").c_str(), (v / ".Trash-0").c_str());
         }},
        {"a sticky .Trash whose 0 is another user's",
         [](const fs::path& v) {
             // Both places are taken, .Trash/0 and .Trash-0. With only the first one blocked, the
             // search could still move on to a .Trash-0 of its own.
             return ::mkdir((v / ".Trash").c_str(), 0777) || ::chmod((v / ".Trash").c_str(), 01777) ||
                    ::mkdir((v / ".Trash/0").c_str(), 0777) || ::chmod((v / ".Trash/0").c_str(), 0777) ||
                    ::mkdir((v / ".Trash-0").c_str(), 0777);
         }},
        {"a .Trash linked to a sticky folder, beside another user's .Trash-0",
         [](const fs::path& v) {
             // The target is normally sticky, so a check that followed the link would accept it.
             return ::symlink("/tmp", (v / ".Trash").c_str()) || ::mkdir((v / ".Trash-0").c_str(), 0700);
         }},
        {"a .Trash-0 linked to a private folder of root's",
         [](const fs::path& v) {
             // The target belongs to root and has mode 0700, set up before the loop, so it is the
             // link itself that must be refused and not the place it leads to.
             return ::symlink((v.parent_path() / "private").c_str(), (v / ".Trash-0").c_str()) != 0;
         }},
        {"root's own .Trash-0 left open to everyone",
         [](const fs::path& v) {
             // Owner and type are right here; only the mode gives a reason to refuse.
             return ::mkdir((v / ".Trash-0").c_str(), 0700) || ::chmod((v / ".Trash-0").c_str(), 0777);
         },
         true},
    };
    fs::create_directory(dir / "private");
    fs::permissions(dir / "private", fs::perms::owner_all);
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.label);
        // Each round starts with nothing but work on the volume, so the plant before cannot decide
        // the result. remove_all deletes a link and not what it points to, which matters for the
        // one that leads to /tmp.
        for (const auto& entry : fs::directory_iterator(volume))
            if (entry.path().filename() != "work") fs::remove_all(entry.path());
        // Run as the second user, a plant leaves entries owned by that user. The one marked
        // by_root has to belong to root.
        const int planted = plant.by_root
                                ? (plant.make(volume) ? 1 : 0)
                                : test::run_as(OTHER_USER, [&] { return plant.make(volume) ? 1 : 0; });
        ASSERT_EQ(planted, 0);
        const auto ec = trash_file();
        EXPECT_EQ(ec, make_error_code(RecycleRefusal::TrashNotPrivate)) << ec.message();
        EXPECT_NE(ec.message().find("there is no trash on this volume that Tessaly may use"),
                  std::string::npos);
        // The refused file must stay where it was, also because the next round tries to trash it
        // again.
        EXPECT_EQ(read_file(file), "root's report");
        // Even an empty files or info folder in there counts as a failure. Every plant makes a
        // .Trash-0, so the iterator has something to open, and it looks through a link to the
        // folder behind it.
        for (const auto& entry : fs::recursive_directory_iterator(volume / ".Trash-0"))
            ADD_FAILURE() << "the planted trash got " << entry.path();
    }
}

TEST_F(VolumeTrash, AVolumeWhereNoTrashMayBeMadeIsRefusedByName) {
    // The other user's own file on a volume whose top only root may write.
    ASSERT_EQ(::chmod(volume.c_str(), 0755), 0);
    // Moving a file needs write access to the folder it leaves, so work goes to the other user
    // too. The closed top of the volume is then the one obstacle.
    ASSERT_EQ(::chown(file.parent_path().c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::chown(file.c_str(), OTHER_USER, OTHER_USER), 0);
    const int code = test::run_as(OTHER_USER, [&] {
        fs::path in_bin;
        const auto ec = linux_trash::trash(file, in_bin);
        return ec == make_error_code(RecycleRefusal::NoTrashOnVolume) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(file), "root's report");
}

} // namespace
} // namespace tessaly::platform
