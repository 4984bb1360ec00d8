// A FIFO is refused without waiting for a writer (FIFOs in the file system are POSIX's).
#include <system_error>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "back_function/vips/sha256.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::vips {
namespace {

TEST(Sha256File, AFifoIsRefusedWithoutWaiting) {
    test::TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        (void)sha256_file(fifo); // no writer: a blocking open would never return
        FAIL() << "a FIFO has no content to hash";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("a FIFO, not a regular file"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace tessaly::vips
