// The child process facility on this system, driven with small shell scripts as children.
#include "platform/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> shell(const std::string& script) {
    return spawn_child("/bin/sh", {"-c", script});
}

// True once `pid` is neither running nor a zombie waiting to be reaped.
bool gone(std::int64_t pid) {
    int status = 0;
    return ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) < 0 && errno == ECHILD &&
           ::kill(static_cast<pid_t>(pid), 0) != 0;
}

TEST(ChildProcess, ExchangesLinesBothWays) {
    auto child = shell("while read -r line; do echo \"got $line\"; done");
    ASSERT_NE(child, nullptr);
    EXPECT_GT(child->id(), 0);
    std::string line;
    for (const char* text : {"one", "two words", ""}) {
        ASSERT_TRUE(child->write_line(text, 5s));
        ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
        EXPECT_EQ(line, std::string("got ") + text);
    }
}

TEST(ChildProcess, KeepsLinesThatArriveTogetherOrInPieces) {
    // Two lines in one write, then one line in three writes with pauses between.
    auto child =
        shell("printf 'a\\r\\nb\\n'; printf 'c'; sleep 0.2; printf 'd'; sleep 0.2; printf 'e\\n'; sleep 5");
    ASSERT_NE(child, nullptr);
    std::string line;
    ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
    EXPECT_EQ(line, "a"); // the carriage return of a line end goes too
    ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
    EXPECT_EQ(line, "b");
    ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
    EXPECT_EQ(line, "cde");
}

TEST(ChildProcess, ALineThatDoesNotComeTimesOutAndTheChildGoesOn) {
    auto child = shell("read -r line; echo \"late $line\"");
    ASSERT_NE(child, nullptr);
    std::string line;
    EXPECT_EQ(child->read_line(line, 100ms), ReadResult::TimedOut);
    ASSERT_TRUE(child->write_line("answer", 5s));
    ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
    EXPECT_EQ(line, "late answer");
}

TEST(ChildProcess, AChildThatEndsReadsAsClosedAndIsReaped) {
    auto child = shell("echo last; exit 3");
    ASSERT_NE(child, nullptr);
    const auto pid = child->id();
    std::string line;
    ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(child->read_line(line, 10s), ReadResult::Closed);
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(child->id(), 0);
    EXPECT_EQ(child->read_line(line, 10s), ReadResult::Closed);
    EXPECT_FALSE(child->write_line("anyone?", 1s));
}

TEST(ChildProcess, WritingToADeadChildFailsWithoutASignal) {
    auto child = shell("exec 0<&-; sleep 0.1");
    ASSERT_NE(child, nullptr);
    std::string line;
    EXPECT_EQ(child->read_line(line, 10s), ReadResult::Closed);
    // Without MSG_NOSIGNAL this would raise SIGPIPE and end the test program.
    EXPECT_FALSE(child->write_line("into the void", 1s));
}

TEST(ChildProcess, KillEndsABusyChildAndReapsIt) {
    auto child = shell("while :; do :; done");
    ASSERT_NE(child, nullptr);
    const auto pid = child->id();
    child->kill();
    EXPECT_TRUE(gone(pid));
    child->kill(); // again: nothing happens
    std::string line;
    EXPECT_EQ(child->read_line(line, 1s), ReadResult::Closed);
}

TEST(ChildProcess, DestroyingTheObjectEndsTheChild) {
    std::int64_t pid = 0;
    {
        auto child = shell("sleep 60");
        ASSERT_NE(child, nullptr);
        pid = child->id();
    }
    EXPECT_TRUE(gone(pid));
}

TEST(ChildProcess, TheChildInheritsOnlyItsStandardStreams) {
    // A descriptor the parent opened without close-on-exec, as some library on another thread might.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // The shell lists its own descriptors with a glob: a pipeline would show the pipes the shell
    // holds while it starts the pipeline's commands.
    auto child = shell("for f in /proc/$$/fd/*; do printf '%s ' \"${f##*/}\"; done; echo;"
                       " [ -w /proc/$$/fd/2 ] && readlink /proc/$$/fd/2");
    ::close(leaked);
    ASSERT_NE(child, nullptr);
    std::string line;
    ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
    // 0 to 2, and at most the one the glob reads the listing through.
    EXPECT_TRUE(line == "0 1 2 " || line == "0 1 2 3 ") << line;
    ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
    EXPECT_EQ(line, "/dev/null");
}

TEST(ChildProcess, AMissingProgramCannotBeStarted) {
    EXPECT_EQ(spawn_child("/no/such/program", {}), nullptr);
    EXPECT_EQ(spawn_child("/dev/null", {}), nullptr); // not executable
}

TEST(ChildProcess, ArgumentsArriveUnchanged) {
    auto child = spawn_child("/bin/sh", {"-c", "for a in \"$@\"; do echo \"[$a]\"; done", "sh", "two words",
                                         "quote\"s", "back\\slash", ""});
    ASSERT_NE(child, nullptr);
    std::string line;
    for (const char* expected : {"[two words]", "[quote\"s]", "[back\\slash]", "[]"}) {
        ASSERT_EQ(child->read_line(line, 10s), ReadResult::Line);
        EXPECT_EQ(line, expected);
    }
}

TEST(ChildProcess, AnOverlongLineEndsTheChild) {
    // 65 MiB without a line end, which no peer of ours ever sends.
    auto child = shell("head -c 68157440 /dev/zero; sleep 60");
    ASSERT_NE(child, nullptr);
    const auto pid = child->id();
    std::string line;
    EXPECT_EQ(child->read_line(line, 60s), ReadResult::Closed);
    EXPECT_TRUE(gone(pid));
}

TEST(OwnMemoryLimit, CapsTheAddressSpaceAndNeverRaisesACap) {
    // In a child of its own, so that this test program keeps its address space.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const auto first = limit_own_memory(std::uint64_t{1} << 30);
        const auto second = limit_own_memory(std::uint64_t{4} << 30);
        const bool ok = first == 0 ? second == 0 : first == (std::uint64_t{1} << 30) && second == first;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExecutableFileName, HasNoSuffixHere) {
    EXPECT_EQ(executable_file_name("tessaly-media-probe"), "tessaly-media-probe");
}

} // namespace
} // namespace tessaly::platform
