// A windowed program's console lines: into the handles it was given, else into the parent's
// console, else nowhere, and never a crash for want of a console.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>

#include "platform/console_attach.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/windows/windows_test_support.hpp"

namespace tessaly::platform {
namespace {

constexpr int EXIT_BASE = 20;
// Windows never gives a windowed program a console, and this flag keeps Wine, which makes one of
// its own for it, from doing so: the child's one way to this test's console is attaching to it.
constexpr DWORD ATTACH_ONLY = DETACHED_PROCESS;

struct Started {
    DWORD exit_code = 0;
    bool ran = false;
};

// Starts the windowed helper with exactly these standard handles (null: none) and waits for it.
Started run_helper(HANDLE out, HANDLE err, DWORD flags) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out;
    si.hStdError = err;
    std::wstring command = L"\"" + test::beside_tests(L"console_lines.exe").wstring() + L"\"";
    PROCESS_INFORMATION pi{};
    const bool inherit = out != nullptr || err != nullptr;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &si, &pi))
        return {};
    Started started{.ran = true};
    WaitForSingleObject(pi.hProcess, 15000);
    GetExitCodeProcess(pi.hProcess, &started.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return started;
}

HANDLE inheritable_file(const std::filesystem::path& path) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A console of this test's own, for the child to attach to; freed again at the end.
class OwnConsole {
public:
    OwnConsole() {
        FreeConsole();
        made_ = AllocConsole();
    }
    ~OwnConsole() {
        if (made_) FreeConsole();
    }
    bool made() const { return made_; }

private:
    bool made_ = false;
};

TEST(ConsoleAttach, LinesGoToTheHandlesItWasGivenEvenWithAConsoleAbove) {
    test::TempDir dir;
    OwnConsole console;
    HANDLE out = inheritable_file(dir.path() / "out.txt");
    HANDLE err = inheritable_file(dir.path() / "err.txt");
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    const Started run = run_helper(out, err, 0);
    CloseHandle(out);
    CloseHandle(err);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.exit_code, EXIT_BASE + static_cast<int>(ConsoleOutput::given));
    EXPECT_EQ(read_text(dir.path() / "out.txt"), "line on stdout\r\n");
    EXPECT_EQ(read_text(dir.path() / "err.txt"), "line on stderr, forced logging 1\r\n");
}

TEST(ConsoleAttach, WithoutHandlesTheLinesGoToTheParentsConsole) {
    OwnConsole console;
    if (!console.made()) GTEST_SKIP() << "this system gives the test no console to share";
    const Started run = run_helper(nullptr, nullptr, ATTACH_ONLY);
    ASSERT_TRUE(run.ran);
    // Wine does not show an attached child's lines on the parent's screen buffer, so only the
    // attaching itself is checked here.
    EXPECT_EQ(run.exit_code, EXIT_BASE + static_cast<int>(ConsoleOutput::parent_console));
}

TEST(ConsoleAttach, AStreamWithoutAHandleGoesToTheConsoleTheOtherKeepsItsRedirect) {
    test::TempDir dir;
    OwnConsole console;
    if (!console.made()) GTEST_SKIP() << "this system gives the test no console to share";
    HANDLE out = inheritable_file(dir.path() / "out.txt");
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    const Started run = run_helper(out, nullptr, ATTACH_ONLY);
    CloseHandle(out);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.exit_code, EXIT_BASE + static_cast<int>(ConsoleOutput::given));
    EXPECT_EQ(read_text(dir.path() / "out.txt"), "line on stdout\r\n");
}

TEST(ConsoleAttach, WithNeitherHandlesNorAConsoleTheProgramRunsOnWritingNowhere) {
    // As a start from the desktop: the parent has no console either.
    FreeConsole();
    const Started run = run_helper(nullptr, nullptr, 0);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.exit_code, EXIT_BASE + static_cast<int>(ConsoleOutput::none));
}

} // namespace
} // namespace tessaly::platform
