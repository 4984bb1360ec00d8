/*
 * Checks sha256_file end to end on real files in a temporary folder. The digest cases compare it
 * with fixed hex strings, and the sparse case compares two files with each other. A path it cannot
 * hash gives a std::system_error, while a stop gives an empty result without an exception.
 */
#include "back_function/vips/sha256.hpp"

#include <stop_token>
#include <system_error>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::vips {
namespace {

struct DigestCase {
    const char* name;
    std::size_t repeat; // times the byte 'a' ... or the literal text when 0
    const char* text;
    const char* digest;
};

class Sha256File : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256File, GivesTheDigestOfTheWholeContent) {
    test::TempDir dir;
    const auto& c = GetParam();
    const std::string content = c.repeat ? std::string(c.repeat, 'a') : std::string(c.text);
    const auto path = dir.write("f.bin", content);
    EXPECT_EQ(sha256_file(path), c.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256File,
    ::testing::Values(
        DigestCase{"empty", 0, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"abc", 0, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Larger than one read piece, so the pieces must chain.
        DigestCase{"three_million_a", 3000000, "",
                   "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sha256File, FailsWithTheReasonForAFolderOrAMissingFile) {
    test::TempDir dir;
    try {
        (void)sha256_file(dir.path());
        FAIL() << "a folder has no content to hash";
    } catch (const std::system_error& e) {
        // Comparing with std::errc matches the portable condition, so the test does not depend on
        // which error category the code carries.
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
    }
    try {
        (void)sha256_file(dir / "missing");
        FAIL() << "a missing file has no content to hash";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(Sha256File, ASparseFileHashesAsItsZeros) {
    test::TempDir dir;
    // 5 MiB of zeros, four bytes of data and 3 MiB of zeros: 8388612 bytes, really written.
    const auto dense =
        dir.write("dense.bin", std::string(5 << 20, '\0') + "data" + std::string(3 << 20, '\0'));
    const auto sparse = dir.write("sparse.bin", "");
    {
        std::fstream out(sparse, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(5 << 20);
        out << "data";
    }
    // The scope above has closed the stream, so the four bytes are in the file before its end is
    // moved out to the length of the dense one.
    std::filesystem::resize_file(sparse, (5 << 20) + 4 + (3 << 20));
    EXPECT_EQ(sha256_file(sparse), sha256_file(dense));
}

TEST(Sha256File, AStopEndsTheReadingWithoutADigest) {
    test::TempDir dir;
    const auto path = dir.write("f.bin", std::string(3000000, 'a'));
    std::stop_source source;
    // Stopped before the call, so the outcome does not hang on timing.
    source.request_stop();
    EXPECT_EQ(sha256_file(path, source.get_token()), std::nullopt);
}

} // namespace
} // namespace tessaly::vips
