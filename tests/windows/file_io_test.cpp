// File writing and no-replace renames of the Windows forms, with names outside the ANSI code page.
#include "platform/file_io.hpp"

#include <set>

#include <gtest/gtest.h>

#include "platform/windows/replace_file.hpp"

#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {

TEST(WindowsFileIo, WritesWholeFilesUnderUnicodeNames) {
    test::TempDir dir;
    // The Cyrillic letters and the emoji, which takes two UTF-16 units, can only arrive intact if
    // the path stays wide all the way.
    const auto target = dir / "звіт 📄.json";
    // The result is an error code, so false means success. The first call creates the file and the
    // second replaces it.
    EXPECT_FALSE(write_file_atomically(target, "first"));
    EXPECT_FALSE(write_file_atomically(target, "second, longer"));
    EXPECT_EQ(test::read_file(target), "second, longer");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file left";
    // A missing folder is reported as an error.
    EXPECT_TRUE(write_file_atomically(dir / "no such folder" / "x.json", "x"));
}

// Settings files are named relative to the working folder, where the program keeps them.
TEST(WindowsFileIo, ReplacesAFileNamedRelativeToTheWorkingFolder) {
    test::TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Both results are kept and checked only once the working folder is restored.
    const auto first = write_file_atomically("settings.json", "first");
    const auto second = write_file_atomically("settings.json", "second");
    std::filesystem::current_path(before);
    EXPECT_FALSE(first) << first.message();
    EXPECT_FALSE(second) << second.message();
    EXPECT_EQ(test::read_file(dir / "settings.json"), "second");
}

// The names are compared as UTF-8, so listing a folder does not depend on the ANSI code page.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(common::to_utf8(entry.path().filename()));
    return names;
}

TEST(WindowsFileIo, AReplacedFileHeldWithoutDeleteSharingStaysWhole) {
    test::TempDir dir;
    const auto target = dir.write("settings.json", "old");
    // FILE_SHARE_DELETE is left out on purpose: while this handle is open, Windows refuses to
    // delete or rename the file.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto ec = write_file_atomically(target, "new");
    // Closed before the checks, so that the temporary folder can be removed at the end whatever
    // they find.
    CloseHandle(held);
    EXPECT_TRUE(ec) << "a file held open without delete sharing cannot be replaced";
    EXPECT_EQ(test::read_file(target), "old");
    for (const auto& name : names_in(dir.path()))
        EXPECT_FALSE(name.starts_with(".settings.json.tmp-")) << "the temporary was left: " << name;
}

// What ReplaceFileW leaves behind when it fails, played by a stand-in for the call: its documented
// states without a backup name.
struct ReplaceFailure {
    const char* name;
    DWORD error;
    // What the failing call did to the replaced file first.
    enum { untouched, removed, renamed, removed_and_blocked } left;
    bool written; // the new content ends up under the target's name
    // Null when no file is left under the target's name to read.
    const char* target_content;
};

TEST(WindowsFileIo, AFailedReplaceNeverDeletesTheOnlyCopy) {
    // In the first case the old file is still in place, so the new content is given up. In the
    // second and third the name is free and the new content must move in. In the last the name is
    // taken again, so that move fails too.
    const ReplaceFailure cases[] = {
        {"replaced file could not be removed", ERROR_UNABLE_TO_REMOVE_REPLACED, ReplaceFailure::untouched,
         false, "old"},
        {"replacement could not be renamed", ERROR_UNABLE_TO_MOVE_REPLACEMENT, ReplaceFailure::removed, true,
         "new"},
        {"replacement could not be moved", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, ReplaceFailure::renamed, true,
         "new"},
        {"replacement cannot go into place either", ERROR_UNABLE_TO_MOVE_REPLACEMENT,
         ReplaceFailure::removed_and_blocked, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto target = dir.write("settings.json", "old");
        const auto elsewhere = dir / "renamed-away.json";
        const auto ec = windows::write_file_atomically_with(target, "new", [&](LPCWSTR replaced, LPCWSTR) {
            if (c.left == ReplaceFailure::removed || c.left == ReplaceFailure::removed_and_blocked)
                DeleteFileW(replaced);
            // A folder under the target's name keeps the temporary from being moved there.
            if (c.left == ReplaceFailure::removed_and_blocked) CreateDirectoryW(replaced, nullptr);
            if (c.left == ReplaceFailure::renamed) MoveFileExW(replaced, elsewhere.c_str(), 0);
            // Set last, since the file calls above may change the last error themselves.
            SetLastError(c.error);
            return FALSE;
        });
        // Success must be reported exactly when the new content stands under the target's name.
        EXPECT_EQ(!ec, c.written) << ec.message();
        if (c.target_content) {
            EXPECT_EQ(test::read_file(target), c.target_content);
        }
        std::set<std::string> temporaries;
        for (const auto& name : names_in(dir.path()))
            if (name.starts_with(".settings.json.tmp-")) temporaries.insert(name);
        if (c.left == ReplaceFailure::removed_and_blocked) {
            // Nowhere else holds the new content: the temporary stays.
            ASSERT_EQ(temporaries.size(), 1u);
            EXPECT_EQ(test::read_file(dir / *temporaries.begin()), "new");
        } else {
            // The message is built only if the check fails, so begin() is not read from an empty
            // set.
            EXPECT_TRUE(temporaries.empty()) << *temporaries.begin();
        }
    }
}

TEST(WindowsFileIo, RenamesNeverReplace) {
    test::TempDir dir;
    const auto from = dir.write("a.txt", "a");
    const auto to = dir.write("b.txt", "b");
    // The refusal must compare equal to the portable file_exists condition, and both files must
    // keep their content.
    EXPECT_EQ(rename_no_replace(from, to), std::errc::file_exists);
    EXPECT_EQ(test::read_file(to), "b");
    EXPECT_EQ(test::read_file(from), "a");
    const auto free_name = dir / "ä c.txt";
    EXPECT_FALSE(rename_no_replace(from, free_name));
    EXPECT_EQ(test::read_file(free_name), "a");
    EXPECT_FALSE(std::filesystem::exists(from));
    // The name must also come back from the path as the same UTF-8 text.
    EXPECT_EQ(common::to_utf8(free_name.filename()), "ä c.txt");
}

} // namespace
} // namespace tessaly::platform
