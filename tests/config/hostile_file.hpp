#pragma once
// Settings files as hostile users and accidents make them, and what reading and saving each must
// do: shared by the portable cases and those of POSIX's special files.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/config/settings_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::config::hostile_test {
namespace fs = std::filesystem;
using tessaly::test::TempDir;
using tessaly::test::u8;

inline std::vector<fs::path> kept_files(const fs::path& dir, const std::string& name) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(name + ".damaged-")) kept.push_back(entry.path());
    return kept;
}

// A file as hostile users and accidents make them. `make` puts it at the path; `expected_error`
// is a part of the one reported line (empty: the file reads and nothing is reported).
struct HostileCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* expected_error;
    bool kept_on_save;
};

inline void check_hostile_file(const HostileCase& c) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    c.make(path);
    const auto before = fs::symlink_status(path).type();

    common::ConsoleCapture console;
    SettingsFile file(u8(path));
    const auto value = file.read(); // a FIFO or /dev/zero would hang or eat memory here
    if (!*c.expected_error) {
        EXPECT_FALSE(file.damaged());
        EXPECT_EQ(console.out(), "");
    } else {
        EXPECT_FALSE(value.has_value());
        EXPECT_TRUE(file.damaged());
        EXPECT_NE(file.error().find(u8(path)), std::string::npos) << file.error();
        EXPECT_NE(file.error().find(c.expected_error), std::string::npos) << file.error();
        EXPECT_EQ(console.out(), "Cannot read " + file.error() +
                                     ". It is kept as it is until the next save sets it aside.\n");
    }
    EXPECT_EQ(fs::symlink_status(path).type(), before); // reading changes nothing

    const auto saved = file.save(Json{{"new", true}}, 1);
    ASSERT_TRUE(saved) << saved.error.message();
    EXPECT_EQ(saved.kept_aside.has_value(), c.kept_on_save);
    EXPECT_EQ(kept_files(dir.path(), "settings.json").size(), c.kept_on_save ? 1u : 0u);
    EXPECT_EQ(SettingsFile(u8(path)).read(), (Json{{"new", true}}));
}

} // namespace tessaly::config::hostile_test
