/*
 * Prepares inputs for renaming tests: a committed fixture file is copied into a temporary folder,
 * given a known modification time, and paired with JSON rule objects. A helper then lists the
 * folder so that a test can compare the resulting names with those it expects.
 */
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::test {

inline std::filesystem::path renaming_fixture(const std::string& name) {
    return fixture("renaming/" + name);
}

// Copies a committed fixture into `dir` under `as` (its own name when empty).
inline std::filesystem::path copy_fixture(const TempDir& dir, const std::string& name, std::string as = {}) {
    const auto to = dir / (as.empty() ? name : as);
    std::filesystem::copy_file(renaming_fixture(name), to);
    return to;
}

// Every entry name of a folder, sorted.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Sets a file's modification time to the time stamp `t` and returns `t` formatted as local time.
inline std::string set_mtime(const std::filesystem::path& file, std::time_t t,
                             const char* format = "%Y-%m-%d") {
    using namespace std::chrono;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // instead of passed through.
    std::filesystem::last_write_time(file, file_clock::from_sys(system_clock::from_time_t(t)));
    std::tm local{};
    // The text depends on the machine's time zone: a time close to midnight UTC can format as the
    // neighbouring day.
    localtime_r(&t, &local);
    char buf[64];
    // The formatted text and its terminating zero must fit in 64 bytes.
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

inline config::Json field(const std::string& data_type, const std::string& format = {},
                          const std::string& separator = {}, const std::string& if_absent = "Skip File",
                          const std::string& display_text = {}) {
    // All five keys are present even when their values are empty, so rules built here do not cover
    // a missing key.
    return config::Json{{"display_text", display_text},
                        {"data_type", data_type},
                        {"format", format},
                        {"separator", separator},
                        {"if_absent", if_absent}};
}

inline config::Json text_field(const std::string& text, const std::string& separator = {},
                               const std::string& if_absent = "Skip File") {
    return field("Text", {}, separator, if_absent, text);
}

} // namespace tessaly::test
