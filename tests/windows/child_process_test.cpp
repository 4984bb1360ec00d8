// Child processes of the Windows form under Wine: arguments, deadlines, kills and the list of
// inherited handles. Wine's job objects do not enforce a memory cap, so the cap cannot be shown.
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/windows/windows_test_support.hpp"

namespace tessaly::platform {
namespace {

using namespace std::chrono_literals;

std::filesystem::path line_echo() {
    return test::beside_tests(L"line_echo.exe");
}

// The child runs in its echo mode, so each line written must come back unchanged before the next
// is sent.
TEST(WindowsChildProcess, TalksInLines) {
    auto child = spawn_child(line_echo(), {"echo"});
    ASSERT_TRUE(child);
    EXPECT_NE(child->id(), 0);
    // The empty line must come back as a line of no characters, not be taken for the end of the
    // stream. The line of 100000 characters is too long to count on arriving in one piece, so the
    // reader has to join pieces up to the line end.
    for (const std::string& line :
         std::vector<std::string>{"first", "", "zweite Zeile ä", std::string(100000, 'x')}) {
        ASSERT_TRUE(child->write_line(line, 5s));
        std::string got;
        ASSERT_EQ(child->read_line(got, 5s), ReadResult::Line);
        EXPECT_EQ(got, line);
    }
}

TEST(WindowsChildProcess, PassesOddArgumentsUnchanged) {
    // Windows hands a program one command line, so each argument must be quoted in a way the
    // child's parser undoes. A backslash counts as an escape only before a quote: the two
    // backslashes and the quote ending the sixth argument have to travel as five backslashes and a
    // quote, while the leading pair in the seventh stays as it is.
    const std::vector<std::string> arguments = {"plain",         "two words",  "",
                                                "quote\"inside", "trailing\\", "back\\\\\"",
                                                "\\\\server",    "ü 名前",     "tab\there"};
    std::vector<std::string> with_mode = {"arguments"};
    with_mode.insert(with_mode.end(), arguments.begin(), arguments.end());
    auto child = spawn_child(line_echo(), with_mode);
    ASSERT_TRUE(child);
    for (const auto& expected : arguments) {
        std::string got;
        ASSERT_EQ(child->read_line(got, 5s), ReadResult::Line) << expected;
        EXPECT_EQ(got, expected);
    }
    std::string rest;
    // The stream must end after the last argument. An argument split in two, or an extra one,
    // would show up here as one more line.
    EXPECT_EQ(child->read_line(rest, 5s), ReadResult::Closed);
}

TEST(WindowsChildProcess, ADeadlineEndsTheWaitAndAKillEndsTheChild) {
    auto child = spawn_child(line_echo(), {"silent"});
    ASSERT_TRUE(child);
    // Taken before the kill, because the child object reports 0 as its id afterwards.
    const auto id = static_cast<DWORD>(child->id());
    std::string line;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child->read_line(line, 200ms), ReadResult::TimedOut);
    // The bound is far above the 200 ms asked for, so a slow machine passes but a wait without a
    // deadline does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // A read that timed out leaves the child and its input usable.
    EXPECT_TRUE(child->write_line("still there", 1s));
    child->kill();
    EXPECT_EQ(child->id(), 0);
    // A null handle means the id no longer names a process, which is just as good. If it can still
    // be opened, the wait of 0 ms succeeds only when the process has already ended, so kill() may
    // not return before that.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process) {
        EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0) << "the child still runs";
        CloseHandle(process);
    }
    EXPECT_EQ(child->read_line(line, 1s), ReadResult::Closed);
    EXPECT_FALSE(child->write_line("gone", 1s));
}

TEST(WindowsChildProcess, InheritsNoHandleButItsStandardStreams) {
    test::TempDir dir;
    const auto secret = dir.write("secret.txt", "x");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE open_file = CreateFileW(secret.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open_file, INVALID_HANDLE_VALUE);
    // An inherited handle has the same value in the child as here, so the number is all the child
    // needs to look it up.
    const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(open_file));
    auto child = spawn_child(line_echo(), {"handle", value});
    ASSERT_TRUE(child);
    std::string answer;
    ASSERT_EQ(child->read_line(answer, 5s), ReadResult::Line);
    // Only the file's name is looked for, since the same number may belong to some other handle of
    // the child's own.
    EXPECT_EQ(answer.find("secret.txt"), std::string::npos) << answer;
    CloseHandle(open_file);
}

TEST(WindowsChildProcess, AProgramThatCannotStartGivesNothing) {
    EXPECT_FALSE(spawn_child(test::beside_tests(L"no-such-program.exe"), {}));
}

} // namespace
} // namespace tessaly::platform
