// Copies and moves of the Windows forms between two drives: the copy is checked while it is held
// open and locked, and only a checked copy takes the real name.
#include "back_function/common/file_ops.hpp"
#include "platform/file_content.hpp"
#include "platform/file_io.hpp"

#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "platform/file_times.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/windows/windows_test_support.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Bytes that differ everywhere, longer than one read of the copy and of its check.
std::string noise(std::size_t size) {
    std::mt19937 rng(7);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

// A folder of its own on the second drive that scripts/windows-tests.sh maps (TESSALY_OTHER_DRIVE).
class OtherDrive : public ::testing::Test {
protected:
    void SetUp() override {
        const char* drive = std::getenv("TESSALY_OTHER_DRIVE");
        if (!drive || !*drive) GTEST_SKIP() << "no second drive is mapped (TESSALY_OTHER_DRIVE)";
        folder_ = fs::path(std::string(drive) + "\\") / ("tessaly-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    fs::path folder_;
    test::TempDir here_;
};

TEST_F(OtherDrive, CopiesKeepingTheTimesAndCheckTheCopyWhileItIsHeld) {
    const std::string content = noise((3u << 20) + 12345);
    for (const std::string& bytes : {content, std::string()}) {
        SCOPED_TRACE(bytes.size());
        const auto source = here_.write("звіт " + std::to_string(bytes.size()) + ".bin", bytes);
        ASSERT_TRUE(test::set_file_times(source, 1000000000));
        const auto target = folder_ / source.filename();
        const auto ec = common::copy_file_keep_times(source, target);
        ASSERT_FALSE(ec) << ec.message();
        // Only the modification time: Wine's host moves a file's access time when it is first
        // asked about it, before any copy reads it.
        const auto times = platform::read_file_times(test::u8(target));
        ASSERT_TRUE(times);
        EXPECT_EQ(times->modified, 1000000000);
        EXPECT_EQ(test::read_file(target), bytes);
        EXPECT_EQ(test::read_file(source), bytes);
        EXPECT_EQ(common::copy_file_keep_times(source, target), std::errc::file_exists);
    }
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(folder_))
        left += entry.path().filename().string().starts_with(platform::PARTIAL_COPY_PREFIX);
    EXPECT_EQ(left, 0u) << "a hidden partial copy was left behind";
}

TEST_F(OtherDrive, MovesAFileAcrossDrives) {
    const std::string content = noise((2u << 20) + 7);
    const auto source = here_.write("a file.bin", content);
    if (platform::rename_no_replace(here_.write("probe.txt", "p"), folder_ / "probe.txt") !=
        std::errc::cross_device_link)
        GTEST_SKIP() << "the second drive lies on the same file system here: a move is a rename";
    const auto target = folder_ / "moved.bin";
    const auto ec = common::move_file(source, target);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(test::read_file(target), content);
    EXPECT_FALSE(fs::exists(source));
    // Never over a file that is there.
    const auto second = here_.write("second.bin", "second");
    EXPECT_EQ(common::move_file(second, target), std::errc::file_exists);
    EXPECT_EQ(test::read_file(target), content);
    EXPECT_EQ(test::read_file(second), "second");
}

// A copy that differs from its source is refused, read back through the copy's own handle.
TEST(WindowsPartialCopy, ReadsBackWhatItWroteThroughItsHandle) {
    test::TempDir dir;
    const std::string content = noise((1u << 20) + 99);
    const auto source = dir.write("source.bin", content);
    struct Ignore : platform::ContentSink {
        void data(const char*, std::size_t) override {}
        void zeros(std::uint64_t) override {}
    } ignore;
    platform::PartialCopy copy = platform::copy_content(source, dir.path(), ignore);
    ASSERT_FALSE(copy.run.error) << copy.run.error.message();
    std::string back;
    std::error_code ec;
    char piece[70000];
    for (std::size_t n; (n = copy.read_back(back.size(), piece, sizeof piece, ec)) > 0;)
        back.append(piece, n);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(back.size(), content.size());
    EXPECT_TRUE(back == content);
    EXPECT_EQ(copy.read_back(content.size() + 10, piece, sizeof piece, ec), 0u);
    EXPECT_FALSE(ec);
}

} // namespace
} // namespace tessaly
