#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "back_function/config/json_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::test {

using config::Json;

// Polls `condition` until it holds or `timeout` passes; returns whether it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    // The steady clock keeps a change of system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tested before the deadline, so the condition runs at least once even with a zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A folder entry as the page writes it.
inline Json folder_entry(const std::filesystem::path& folder, bool enabled, double frequency, Json rules) {
    Json record = Json::object();
    record["settings"] = Json{{"enabled", enabled}, {"frequency", frequency}};
    record["rules"] = std::move(rules);
    return Json::array({folder.string(), record});
}

// The same, for a test that writes a file and expects the next pass to act on it at once rather
// than wait until it has been left unchanged for a while.
inline Json folder_entry_at_once(const std::filesystem::path& folder, bool enabled, double frequency,
                                 Json rules) {
    Json entry = folder_entry(folder, enabled, frequency, std::move(rules));
    entry[1]["settings"]["wait_unchanged_seconds"] = 0;
    return entry;
}

inline Json rule(const std::string& criteria, const std::string& operation, const std::string& value,
                 const std::string& action, Json details = nullptr) {
    // Key case matters: "criteria" is lower case, the other four are capitalized.
    Json r = Json::object();
    r["criteria"] = criteria;
    r["Operation"] = operation;
    r["Value"] = value;
    r["Action"] = action;
    r["Details"] = std::move(details);
    return r;
}

} // namespace tessaly::test
