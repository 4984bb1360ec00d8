// File times and the local calendar of the Windows forms, run under Wine.
#include "platform/file_times.hpp"
#include "platform/local_calendar.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/windows/windows_test_support.hpp"

namespace tessaly::platform {
namespace {

using namespace std::chrono;

TEST(WindowsFileTimes, ReadsTheTimesThatWereSetBefore1970Too) {
    test::TempDir dir;
    const auto file = dir.write("old.txt", "12345");
    // One time before 1970, one at its very start and one after. The 0 must be read as a real time
    // and not as a missing one, and the negative value must not wrap or be cut off at 0.
    for (const long long when : {-315619200LL /* 1960-01-01 */, 0LL, 1700000000LL}) {
        ASSERT_TRUE(test::set_file_times(file, when));
        const auto times = read_file_times(test::u8(file));
        ASSERT_TRUE(times);
        // The size comes with the times in the same result; "12345" is five bytes.
        EXPECT_EQ(times->size, 5u);
        EXPECT_EQ(times->modified, when);
        EXPECT_EQ(times->accessed, when);
        EXPECT_EQ(times->created, when);
        EXPECT_EQ(file_modification_time(file), SystemTime(seconds(when)));
        EXPECT_EQ(file_creation_time(file), SystemTime(seconds(when)));
    }
}

TEST(WindowsFileTimes, ADateBefore1970IsNot1970) {
    // Noon keeps the local date at January 1 in zones from 12 hours behind UTC to just under 12
    // hours ahead, so the check does not hang on the machine's zone.
    const auto date = local_date(-315619200LL + 12 * 3600); // noon of 1960-01-01 UTC
    EXPECT_EQ(date.year, 1960);
    EXPECT_EQ(date.month, 1);
    EXPECT_EQ(date.day, 1);
    const auto calendar = local_calendar(-315619200LL + 12 * 3600);
    ASSERT_TRUE(calendar);
    // 1970 began on a Thursday, 3653 days later. That is 521 weeks and 6 days, and six days before
    // a Thursday is a Friday.
    EXPECT_EQ(calendar->weekday, 5); // a Friday
    // The local fields must lead back to the instant they came from, whatever the zone.
    const auto back = from_local_calendar(calendar->year, calendar->month, calendar->day, calendar->hour,
                                          calendar->minute, calendar->second);
    EXPECT_EQ(back, -315619200LL + 12 * 3600);
    EXPECT_TRUE(calendar->utc_offset);
}

TEST(WindowsFileTimes, FollowsALinkToItsTarget) {
    test::TempDir dir;
    const auto target = dir.write("target.txt", "target");
    ASSERT_TRUE(test::set_file_times(target, 1000000000));
    const auto link = dir / "link.txt";
    // The flag lets an account without administrator rights make the link where the system allows
    // it.
    const bool made =
        CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Opened without the reparse point flag, so the system follows the link. This handle only
    // shows whether that works here, as a link reported as made is no proof.
    HANDLE through = made ? CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                          : INVALID_HANDLE_VALUE;
    if (through == INVALID_HANDLE_VALUE)
        GTEST_SKIP()
            << "this system cannot open a file through a symbolic link (Wine 8 reports the link made "
               "but finds nothing through it): following links cannot be shown here";
    CloseHandle(through);
    const auto times = read_file_times(test::u8(link));
    ASSERT_TRUE(times);
    // Six bytes is the length of "target", so the size comes from the file behind the link.
    EXPECT_EQ(times->size, 6u);
    // The link was made just now, so its own times could not be this old.
    EXPECT_EQ(times->modified, 1000000000);
    EXPECT_EQ(file_modification_time(link), SystemTime(seconds(1000000000)));
    EXPECT_EQ(file_creation_time(link), SystemTime(seconds(1000000000)));
}

TEST(WindowsFileTimes, NothingThereHasNoTimes) {
    test::TempDir dir;
    std::error_code ec;
    EXPECT_FALSE(read_file_times(test::u8(dir / "none.txt")));
    // A missing file gives an empty result, and the reason goes into the error code passed in.
    EXPECT_FALSE(file_modification_time(dir / "none.txt", &ec));
    EXPECT_TRUE(ec);
}

} // namespace
} // namespace tessaly::platform
