// The autostart of the Windows forms: the value "Tessaly" under the user's Run key, whose command
// line the shell splits as CommandLineToArgvW does.
#include "platform/autostart.hpp"

#include <optional>
#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value as stored, or nothing with `type` saying why.
std::optional<std::wstring> run_value(DWORD& type) {
    wchar_t data[2048] = {};
    DWORD size = sizeof data;
    type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"Tessaly", RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

std::vector<std::wstring> split_as_the_shell_does(const std::wstring& line) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out(argv, argv + count);
    LocalFree(argv);
    return out;
}

TEST(WindowsAutostart, WritesReadsAndRemovesTheRunValue) {
    Autostart& autostart = system_autostart();
    std::string error;
    ASSERT_TRUE(autostart.disable(error)) << error;
    EXPECT_FALSE(autostart.enabled());
    EXPECT_TRUE(autostart.disable(error)) << "having no value is no failure: " << error;

    const std::filesystem::path program = L"C:\\Program Files\\Tessaly\\tessaly.exe";
    ASSERT_TRUE(autostart.enable({program, {"--tray", "a \"quoted\" arg\\"}}, error)) << error;
    EXPECT_TRUE(autostart.enabled());
    DWORD type = 0;
    const auto line = run_value(type);
    ASSERT_TRUE(line);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The path with its space is quoted, so the shell never starts "C:\Program".
    EXPECT_TRUE(line->starts_with(L"\"C:\\Program Files\\Tessaly\\tessaly.exe\" ")) << windows::narrow(*line);
    const std::vector<std::wstring> expected = {program.wstring(), L"--tray", L"a \"quoted\" arg\\"};
    EXPECT_EQ(split_as_the_shell_does(*line), expected) << windows::narrow(*line);

    // Enabling again replaces the value.
    ASSERT_TRUE(autostart.enable({L"C:\\Tessaly\\tessaly.exe", {}}, error)) << error;
    EXPECT_EQ(run_value(type), std::wstring(L"C:\\Tessaly\\tessaly.exe"));

    ASSERT_TRUE(autostart.disable(error)) << error;
    EXPECT_FALSE(autostart.enabled());
    EXPECT_FALSE(run_value(type));
    EXPECT_NE(autostart.location().find("CurrentVersion\\Run"), std::string::npos);
}

} // namespace
} // namespace tessaly::platform
