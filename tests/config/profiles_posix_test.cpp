// A write that fails half-way, as on a full disk: a file-size limit (setrlimit) makes it so even
// for root.
#include "back_function/config/profiles.hpp"

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::config {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

TEST(WritingProfs, AFailedWriteKeepsThePreviousFileWhole) {
    TempDir dir;
    const auto path = dir / "keep.json";
    ASSERT_TRUE(writing_profs(path.string(), Json{{"old", true}}));
    const std::string before = read_file(path);
    // The limit makes the write fail half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = writing_profs(path.string(), Json{{"new", std::string(4096, 'x')}});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "temporary file left";
}

} // namespace
} // namespace tessaly::config
