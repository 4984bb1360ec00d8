#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"

namespace tessaly::automation {

using Clock = std::chrono::system_clock;

// What the rules may ask about one file. Size and creation time are read from the file system
// only when a rule asks for them, and at most once per file.
class FileFacts {
public:
    FileFacts(std::filesystem::path path, std::string name);
    // Facts given outright, for tests and previews; absent values count as unreadable.
    static FileFacts fixed(std::string name, std::optional<std::uintmax_t> size,
                           std::optional<Clock::time_point> created);

    const std::string& name() const { return name_; }
    std::optional<std::uintmax_t> size();
    std::optional<Clock::time_point> created();

private:
    FileFacts() = default;
    std::filesystem::path path_;
    std::string name_;
    bool size_read_ = false, created_read_ = false;
    std::optional<std::uintmax_t> size_;
    std::optional<Clock::time_point> created_;
};

// A rule member as text: a text as it is, a number as its JSON form, absent or null as the empty text.
// Lists, objects and flags give nothing.
std::optional<std::string> member_text(const config::Json& rule, const char* key);

// Whether the rule's "criteria", "Operation" and "Value" hold for the file. "Created (Days)"
// compares the whole days completed since the file's creation, at `now`. Never throws.
bool criterion_matches(const config::Json& rule, FileFacts& file, Clock::time_point now = Clock::now());

} // namespace tessaly::automation
