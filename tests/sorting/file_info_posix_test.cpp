// File records of what only POSIX has: symbolic links, named pipes and devices with media names,
// and the birth time (statx) beside times set through utime.
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/sorting/file_info.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::sorting {
namespace {

namespace fs = std::filesystem;

// Compared as a whole vector, so a record fails for an extra media key or for the same keys in
// another order, not just for a missing one.
const std::vector<std::string> BASIC_KEYS = {"Full Name", "Name",    "Extension", "Directory", "Path",
                                             "Size",      "Created", "Modified",  "Accessed"};

std::vector<std::string> record_keys(const Record& r) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.items())
        keys.push_back(k);
    return keys;
}

TEST(GetFileInfo, ALinkIsFollowedAndABrokenOneGivesNoRecord) {
    test::TempDir dir;
    // The target is never created, so a status call that follows links fails and the record has no
    // keys at all.
    fs::create_symlink(dir / "nowhere.mp3", dir / "broken.mp3");
    EXPECT_TRUE(get_file_info(common::to_utf8(dir / "broken.mp3")).empty());
    dir.write("real.txt", "12345");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    // Five bytes is the target's content; the link's own size would be the length of the path it
    // stores.
    EXPECT_EQ(get_file_info(common::to_utf8(dir / "link.txt"))["Size"], "5.00 B");
}

TEST(GetFileInfo, DatesAreLocalDaysMonthsAndYears) {
    test::TempDir dir;
    const auto path = dir.write("old.txt", "x");
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    const std::time_t modified = std::mktime(&when);
    // The first mktime call also settled tm_isdst for March. Noon leaves room for an hour's shift
    // without changing the day.
    when.tm_mday = 9;
    when.tm_mon = 10;
    when.tm_year = 2023 - 1900;
    const std::time_t accessed = std::mktime(&when);
    // The access time comes first in utimbuf; swapping the two would exchange the dates expected
    // below.
    const utimbuf times{accessed, modified};
    ASSERT_EQ(utime(path.c_str(), &times), 0);

    const auto r = get_file_info(common::to_utf8(path));
    EXPECT_EQ(r["Modified"], "05-03-2024");
    EXPECT_EQ(r["Accessed"], "09-11-2023");
    // The creation time is the birth time where the file system keeps one, not the changed modification time.
    struct statx stx {};
    ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx), 0);
    if (stx.stx_mask & STATX_BTIME)
        EXPECT_EQ(r["Created"], date_text(stx.stx_btime.tv_sec));
    else
        EXPECT_EQ(r["Created"], "05-03-2024");
    // Without birth times the branch above accepts the modification date, and this check then
    // fails with its message.
    EXPECT_NE(r["Created"], "05-03-2024")
        << "expected a file system with birth times in the temporary folder";
}

TEST(GetFileInfo, APipeOrDeviceWithAMediaNameGetsTheBasicKeysAndIsNeverOpened) {
    test::TempDir dir;
    for (const char* name : {"pipe.mp3", "pipe.jpg", "pipe.mp4"}) {
        // Opening a pipe for reading normally blocks until a writer comes, so a reader that opened
        // one would hang here.
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
        EXPECT_EQ(record_keys(get_file_info(common::to_utf8(dir / name))), BASIC_KEYS) << name;
    }
    EXPECT_EQ(record_keys(get_file_info("/dev/null")), BASIC_KEYS);
}

} // namespace
} // namespace tessaly::sorting
