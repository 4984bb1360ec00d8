// A file's identity under Wine: the same facts as the system's own whole-file query, for files and
// folders in several folders, read by full and by relative path.
#include "platform/file_identity.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/temp_dir.hpp"
#include "tests/windows/windows_test_support.hpp"

namespace tessaly::platform {
namespace {

// What GetFileInformationByHandle says of the entry itself, in the identity's terms.
FileIdentity system_identity(const std::filesystem::path& path) {
    // Asking for no access rights is enough to query an entry's facts. Without the backup flag a
    // folder could not be opened, and without the reparse point flag a link would give its
    // target's facts instead of its own.
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << test::u8(path);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(file, &info));
    CloseHandle(file);
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
    // undefined. The size and the time below are joined the same way.
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::int64_t ticks = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                               info.ftLastWriteTime.dwLowDateTime;
    // File times count steps of 100 ns from 1601. Taking off the steps up to 1970 and multiplying
    // by 100 gives nanoseconds since 1970.
    id.modified_ns = (ticks - 116444736000000000LL) * 100;
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return id;
}

TEST(WindowsFileIdentity, AgreesWithTheSystemsWholeFileQuery) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "one" / "inner");
    std::filesystem::create_directories(dir / "two");
    // The list holds an empty file, a nested folder and the temporary folder itself, so agreement
    // is not shown for plain files with content alone.
    const std::vector<std::filesystem::path> entries = {dir.write("one/a.txt", "12345"),
                                                        dir.write("one/b.txt", ""),
                                                        dir.write("two/c.txt", "1234567890"),
                                                        dir / "one" / "inner",
                                                        dir / "two",
                                                        dir.path()};
    // Written later than made, so that the one time cannot stand for the other.
    ASSERT_TRUE(test::set_file_times(entries[0], 1000000000));
    {
        // The right to write attributes is all that SetFileTime needs; the content is not opened
        // for writing.
        HANDLE file = CreateFileW(entries[0].c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The reverse of the conversion above: 1500000000 seconds times 10000000 steps per second,
        // moved to the 1601 start. The identity must then read 1500000000 times 1000000000 ns.
        const std::int64_t ticks = 1500000000LL * 10000000 + 116444736000000000LL;
        const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        // The null pointers leave the creation and access times at 1000000000, so only the
        // modification time moves.
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
        CloseHandle(file);
    }
    EXPECT_EQ(read_file_identity(entries[0])->modified_ns, 1500000000LL * 1000000000);
    for (const auto& entry : entries) {
        std::error_code ec;
        const auto id = read_file_identity(entry, &ec);
        ASSERT_TRUE(id) << test::u8(entry) << ": " << ec.message();
        EXPECT_FALSE(ec);
        EXPECT_EQ(*id, system_identity(entry)) << test::u8(entry);
    }
    // Two files of a folder are told apart, and a changed file is seen changed.
    EXPECT_FALSE(read_file_identity(entries[0])->same_file(*read_file_identity(entries[1])));
    // Copied before the file grows, so that the two states can be compared.
    const auto before = *read_file_identity(entries[1]);
    // The stream is a temporary that closes at the end of this statement, so the new bytes are in
    // the file before it is read again.
    std::ofstream(entries[1], std::ios::app) << "grown";
    const auto after = *read_file_identity(entries[1]);
    EXPECT_TRUE(after.same_file(before));
    // The file began empty, so its size is now the five bytes of "grown".
    EXPECT_EQ(after.size, 5u);
}

TEST(WindowsFileIdentity, ARelativePathNamesTheSameEntry) {
    test::TempDir dir;
    const auto file = dir.write("rel.txt", "abc");
    const auto was = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is put back before the first assertion,
    // because a failed one returns at once and would leave later tests in a folder that Windows
    // cannot remove while it is in use.
    std::filesystem::current_path(dir.path());
    const auto relative = read_file_identity("rel.txt");
    std::filesystem::current_path(was);
    ASSERT_TRUE(relative);
    // The expected facts are read by full path, so they do not depend on the working folder.
    EXPECT_EQ(*relative, system_identity(file));
}

TEST(WindowsFileIdentity, NothingThereIsAbsentWithTheReason) {
    test::TempDir dir;
    std::error_code ec;
    EXPECT_FALSE(read_file_identity(dir / "missing.txt", &ec));
    // Only a missing name in an existing folder is held to an exact code. For a missing parent
    // folder, some error is enough.
    EXPECT_EQ(ec.value(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(read_file_identity(dir / "missing" / "below.txt", &ec));
    EXPECT_TRUE(ec);
}

} // namespace
} // namespace tessaly::platform
