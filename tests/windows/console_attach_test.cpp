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
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &si,
                        &pi))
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

// Everything on this process's console screen, as one string.
std::string console_text() {
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return {};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string text;
    if (GetConsoleScreenBufferInfo(screen, &info)) {
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        std::string buffer(cells, ' ');
        DWORD read = 0;
        if (ReadConsoleOutputCharacterA(screen, buffer.data(), cells, COORD{0, 0}, &read))
            text = buffer.substr(0, read);
    }
    CloseHandle(screen);
    return text;
}

// A console of this test's own, for the child to attach to; freed again at the end.
class OwnConsole {
public:
    OwnConsole() {
        FreeConsole();
        made_ = AllocConsole();
        // Wine without a display makes a console whose screen keeps no text: nothing to read back.
        if (made_) {
            HANDLE screen =
                CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD written = 0;
            readable_ = WriteConsoleA(screen, "console check\r\n", 15, &written, nullptr) &&
                        console_text().find("console check") != std::string::npos;
            CloseHandle(screen);
        }
    }
    ~OwnConsole() {
        if (made_) FreeConsole();
    }
    bool made() const { return made_; }
    bool readable() const { return readable_; }

private:
    bool made_ = false;
    bool readable_ = false;
};

TEST(ConsoleAttach, LinesGoToTheHandlesItWasGivenEvenWithAConsoleAbove) {
    test::TempDir dir;
    OwnConsole console;
    HANDLE out = inheritable_file(dir.path() / "out.txt");
    HANDLE err = inheritable_file(dir.path() / "err.txt");
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    const Started run = run_helper(out, err, ATTACH_ONLY);
    CloseHandle(out);
    CloseHandle(err);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.exit_code, EXIT_BASE + static_cast<int>(ConsoleOutput::given));
    EXPECT_EQ(read_text(dir.path() / "out.txt"), "line on stdout\r\n");
    EXPECT_EQ(read_text(dir.path() / "err.txt"), "line on stderr, forced logging 1\r\n");
    EXPECT_EQ(console_text().find("line on"), std::string::npos);
}

TEST(ConsoleAttach, WithoutHandlesTheLinesGoToTheParentsConsole) {
    OwnConsole console;
    if (!console.readable())
        GTEST_SKIP() << "this system gives the test no console whose screen can be read back";
    const Started run = run_helper(nullptr, nullptr, ATTACH_ONLY);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.exit_code, EXIT_BASE + static_cast<int>(ConsoleOutput::parent_console));
    const std::string screen = console_text();
    EXPECT_NE(screen.find("line on stdout"), std::string::npos) << screen;
    EXPECT_NE(screen.find("line on stderr, forced logging 1"), std::string::npos) << screen;
}

TEST(ConsoleAttach, AStreamWithoutAHandleGoesToTheConsoleTheOtherKeepsItsRedirect) {
    test::TempDir dir;
    OwnConsole console;
    if (!console.readable())
        GTEST_SKIP() << "this system gives the test no console whose screen can be read back";
    HANDLE out = inheritable_file(dir.path() / "out.txt");
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    const Started run = run_helper(out, nullptr, ATTACH_ONLY);
    CloseHandle(out);
    ASSERT_TRUE(run.ran);
    EXPECT_EQ(run.exit_code, EXIT_BASE + static_cast<int>(ConsoleOutput::given));
    EXPECT_EQ(read_text(dir.path() / "out.txt"), "line on stdout\r\n");
    const std::string screen = console_text();
    EXPECT_NE(screen.find("line on stderr, forced logging 1"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("line on stdout"), std::string::npos) << screen;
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
