// A move to another volume of a file that is still being written: a writer process appends to it
// between the copy and the removal of the source, or holds it open and pauses, or the name is
// given to another file. The
// source must stay whole and the move be reported not done. The other volume is a small tmpfs
// mounted in a mount namespace of the test's own (root only).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "back_function/common/file_ops.hpp"
#include "platform/file_io.hpp"
#include "tests/support/private_mounts.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using test::read_file;

// A child process appending to `file`: each byte sent on its pipe makes it append `chunk` bytes
// and answer once they are written. It holds the file open throughout, or opens it for each chunk.
class Writer {
public:
    enum class Holds { Open, OnlyWhileWriting };
    Writer(const fs::path& file, std::size_t chunk, Holds holds = Holds::Open) {
        int to_child[2], to_parent[2];
        if (::pipe(to_child) != 0 || ::pipe(to_parent) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(to_child[1]);
            ::close(to_parent[0]);
            int fd = holds == Holds::Open ? ::open(file.c_str(), O_WRONLY | O_APPEND) : -1;
            const std::string bytes(chunk, 'w');
            char c;
            while (::read(to_child[0], &c, 1) == 1) {
                if (holds == Holds::OnlyWhileWriting) fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
                if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                    ::_exit(1);
                if (holds == Holds::OnlyWhileWriting) ::close(fd);
                if (::write(to_parent[1], "k", 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(to_child[0]);
        ::close(to_parent[1]);
        command_ = to_child[1];
        answer_ = to_parent[0];
    }
    ~Writer() {
        if (command_ >= 0) ::close(command_);
        if (answer_ >= 0) ::close(answer_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool append() {
        char c = 'a';
        return ::write(command_, &c, 1) == 1 && ::read(answer_, &c, 1) == 1;
    }

private:
    pid_t pid_ = -1;
    int command_ = -1, answer_ = -1;
};

class StillWrittenMove : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a second volume";
        if (const auto why = test::enter_private_mounts()) GTEST_SKIP() << *why;
        other_ = dir_.path() / "other";
        if (const auto why = test::mount_tmpfs(other_, "size=16m")) GTEST_SKIP() << *why;
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(other_.c_str(), MNT_DETACH);
    }

    test::TempDir dir_;
    fs::path other_;
    bool mounted_ = false;
};

TEST_F(StillWrittenMove, AWriterAppendingBetweenCopyAndRemovalKeepsTheSourceWhole) {
    const std::string start(2'000'000, 's');
    const auto src = dir_.write("download.iso", start);
    {
        // It closes the file after each chunk, so only the file's own times tell of the writing.
        Writer writer(src, 600'000, Writer::Holds::OnlyWhileWriting);
        const auto ec =
            common::move_file(src, other_ / "download.iso", [&] { ASSERT_TRUE(writer.append()); });
        EXPECT_TRUE(platform::is_still_being_written(ec)) << ec.message();
        EXPECT_EQ(ec.message(), "not moved: the file is still being written");
        // Everything the writer wrote is in the file under its name, and no copy is anywhere else.
        EXPECT_EQ(read_file(src), start + std::string(600'000, 'w'));
        EXPECT_TRUE(fs::is_empty(other_));
    }
    // Once the writer is done, the next move takes the whole file.
    ASSERT_FALSE(common::move_file(src, other_ / "download.iso"));
    EXPECT_EQ(fs::file_size(other_ / "download.iso"), 2'600'000u);
}

TEST_F(StillWrittenMove, AWriterPausingWithTheFileOpenKeepsItWhole) {
    // A download waiting for the network writes nothing while the move runs, and goes on after.
    const auto src = dir_.write("film.mkv", std::string(1'000'000, 's'));
    {
        Writer writer(src, 1000);
        ASSERT_TRUE(writer.append()); // it has the file open for writing from here on
        const auto ec = common::move_file(src, other_ / "film.mkv");
        EXPECT_TRUE(platform::is_still_being_written(ec)) << ec.message();
        ASSERT_TRUE(writer.append());
        EXPECT_EQ(fs::file_size(src), 1'002'000u);
        EXPECT_TRUE(fs::is_empty(other_));
    }
    // The writer has closed the file: now it moves.
    ASSERT_FALSE(common::move_file(src, other_ / "film.mkv"));
    EXPECT_EQ(fs::file_size(other_ / "film.mkv"), 1'002'000u);
}

TEST_F(StillWrittenMove, ANameGivenToAnotherFileMeanwhileKeepsThatFile) {
    const auto src = dir_.write("report.pdf", std::string(100'000, 'a'));
    const auto newer = dir_.write("newer.pdf", std::string(100'000, 'b'));
    // A program saving by "write a new file, rename it over the old one" does just this.
    const auto ec = common::move_file(src, other_ / "report.pdf", [&] { fs::rename(newer, src); });
    EXPECT_TRUE(platform::is_still_being_written(ec)) << ec.message();
    EXPECT_EQ(read_file(src), std::string(100'000, 'b'));
    EXPECT_TRUE(fs::is_empty(other_));
}

} // namespace
} // namespace tessaly
