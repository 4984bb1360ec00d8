// Every settings file of the program at once made hostile, as damaged disks, mistakes and attacks
// make them: the window and its services still start (a reader that blocked on a FIFO or read
// /dev/zero would never return here), each reader names the file, and nothing is changed.
#include "main/shell/App.hpp"

#include <sys/stat.h>

#include <QApplication>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/automation/manager.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/desktop/supervisor.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::array<const char*, 5> SETTINGS_FILES{"sorting_profiles.json", "renaming_config.json",
                                                    "desktop_config.json", "automation_config.json",
                                                    "vips_config.json"};

struct Hostile {
    const char* name;
    std::function<void(const fs::path&)> make;
};

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a file was, to see that starting changed nothing.
std::string fingerprint(const fs::path& path) {
    const auto status = fs::symlink_status(path);
    std::string print = std::to_string(static_cast<int>(status.type()));
    print.push_back(':');
    if (status.type() == fs::file_type::regular) print.append(std::to_string(fs::file_size(path)));
    if (status.type() == fs::file_type::symlink) print.append(fs::read_symlink(path).string());
    return print;
}

// Each file is named on a line that says it cannot be read: the settings readers' own, or the
// automation manager's warning and error.
bool names_every_file(const std::string& console) {
    static constexpr std::array<const char*, 3> STARTS{
        "Cannot read ", "JSON is invalid (maybe being written to?). Retrying... (", "Error reading config: "};
    for (const char* name : SETTINGS_FILES) {
        bool named = false;
        for (const char* start : STARTS)
            for (auto at = console.find(start); at != std::string::npos && !named;
                 at = console.find(start, at + 1))
                named = console.substr(at, console.find('\n', at) - at).find(name) != std::string::npos;
        if (!named) return false;
    }
    return true;
}

class HostileSettings : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileSettings, TheProgramStartsNamesEachFileAndChangesNothing) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    test::ScopedEnv home("HOME", dir.path().string());
    // renaming_config.json lies in the resource folder, here the test's own with the real resources.
    fs::create_directory_symlink(fs::path(tessaly::test::source_dir()) / "bin", dir / "bin");
    common::set_resource_folder(dir.path());
    std::map<std::string, std::string> before;
    for (const char* name : SETTINGS_FILES) {
        GetParam().make(dir / name);
        before[name] = fingerprint(dir / name);
    }

    common::ConsoleCapture console;
    {
        App app(AppOptions{.start_services = false, .show_tray = false});
        // The two services that re-read their files, with the program's own readers.
        std::jthread automation(
            [](std::stop_token st) { automation::start_manager(st, "automation_config.json"); });
        std::jthread desktop([](std::stop_token st) { desktop::config_manager_loop(st); });
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!names_every_file(console.out() + console.err()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(names_every_file(console.out() + console.err())) << console.out() << console.err();
    for (const char* name : SETTINGS_FILES)
        EXPECT_EQ(fingerprint(dir / name), before[name]) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSettings,
    ::testing::Values(Hostile{"too_deep", [](const fs::path& p) { write(p, std::string(100000, '[')); }},
                      Hostile{"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
                      Hostile{"dev_zero_link", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
                      Hostile{"oversized",
                              [](const fs::path& p) {
                                  write(p, "{}");
                                  fs::resize_file(p, std::uintmax_t{200} << 20); // sparse
                              }},
                      Hostile{"trailing_comma", [](const fs::path& p) { write(p, "{\"a\": {},}"); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaly
