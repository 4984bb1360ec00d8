#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"

namespace tessaly::rules {

using Clock = std::chrono::system_clock;

// What the conditions may ask about one file. Every fact is read from the file system only when a
// condition asks for it, and at most once per file: a rule on names never reads a size, and only
// a rule with a media key or a media date opens the file's content.
class FileFacts {
public:
    FileFacts(std::filesystem::path path, std::string name);
    // Facts given outright, for tests and previews; absent values count as unreadable.
    static FileFacts fixed(std::string name, std::optional<std::uintmax_t> size,
                           std::optional<Clock::time_point> created);
    // The file's property record already read by a sorting run, so that media keys cost nothing more.
    void use_record(const config::Json* record) { record_ = record; }
    // That record, or null when none was given.
    const config::Json* record() const { return record_; }

    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& path_text();
    // The path as patterns see it: "/" between its parts on every system, so one pattern serves
    // Linux and Windows alike.
    const std::string& pattern_path();
    // The base name and the extension (dot included), lower-cased.
    const std::string& lower_base();
    const std::string& lower_extension();
    std::optional<std::uintmax_t> size();
    std::optional<Clock::time_point> created();
    std::optional<Clock::time_point> modified();
    std::optional<Clock::time_point> accessed();
    // The date the media says it was taken or recorded, else the modification time.
    std::optional<Clock::time_point> media_date();
    const std::optional<std::string>& content_type();
    // The SHA-256 of the content in hex; absent when it cannot be read.
    const std::optional<std::string>& sha256();
    // A key of the file's property record (null when the file has none or the key has no value).
    const config::Json& media_value(const std::string& key);
    // Whether the file's content was opened for its media facts, for tests of the laziness.
    bool media_was_read() const { return own_record_read_ || media_date_read_; }

private:
    FileFacts() = default;
    void split();
    void read_times();

    std::filesystem::path path_;
    std::string name_;
    std::string path_text_, pattern_path_;
    bool path_text_made_ = false, pattern_path_made_ = false, split_ = false;
    bool times_read_ = false, media_date_read_ = false, type_read_ = false, hash_read_ = false;
    bool own_record_read_ = false;
    std::string lower_base_, lower_extension_;
    std::optional<std::uintmax_t> size_;
    std::optional<Clock::time_point> created_, modified_, accessed_, media_date_;
    std::optional<std::string> content_type_, sha256_;
    const config::Json* record_ = nullptr;
    config::Json own_record_;
};

} // namespace tessaly::rules
