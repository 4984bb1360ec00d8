// The source of a copy is deleted only while no one writes it: the Windows form under Wine.
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_content.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {
namespace fs = std::filesystem;

// Discards what the copy passes on: these tests look only at the files and the error codes.
class Ignore : public ContentSink {
public:
    void data(const char*, std::size_t) override {}
    void zeros(std::uint64_t) override {}
};

// Shares reading, writing and deleting, so this handle alone does not make Windows refuse a
// deletion. A refusal has to come from the removal's own check for writers.
HANDLE open_for_writing(const fs::path& file) {
    return CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsSourceRemoval, AnUnchangedSourceGoes) {
    test::TempDir dir;
    const auto src = dir.write("a.bin", std::string(100000, 'a'));
    fs::create_directory(dir / "out");
    Ignore ignore;
    auto copy = copy_content(src, dir / "out", ignore);
    ASSERT_FALSE(copy.run.error);
    // The copy gets its final name before the source is removed, so the content is in place at
    // every moment.
    ASSERT_FALSE(copy.commit(dir / "out" / "a.bin"));
    const auto ec = copy.remove_source(src);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(fs::exists(src));
}

TEST(WindowsSourceRemoval, ASourceOpenForWritingOrWrittenSinceTheCopyStays) {
    // In the first pass the writer stays open and writes nothing; in the second it appends 4
    // bytes, 100000 to 100004, and closes. Both must give the same error.
    for (const bool keeps_open : {true, false}) {
        test::TempDir dir;
        const auto src = dir.write("a.bin", std::string(100000, 'a'));
        fs::create_directory(dir / "out");
        Ignore ignore;
        auto copy = copy_content(src, dir / "out", ignore);
        ASSERT_FALSE(copy.run.error);
        // Opened only after the copy has ended, so the copy itself meets no writer.
        HANDLE writer = open_for_writing(src);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        if (!keeps_open) {
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(writer, "more", 4, &written, nullptr));
            CloseHandle(writer);
        }
        const auto ec = copy.remove_source(src);
        EXPECT_TRUE(is_still_being_written(ec)) << keeps_open << ": " << ec.message();
        // Closed only after the removal was tried, since the open handle is what this pass tests.
        if (keeps_open) CloseHandle(writer);
        EXPECT_TRUE(fs::exists(src)) << keeps_open;
    }
}

} // namespace
} // namespace tessaly::platform
