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
    // The base name and the extension (dot included), lower-cased.
    const std::string& lower_base();
    const std::string& lower_extension();
    std::optional<std::uintmax_t> size();
    std::optional<Clock::time_point> created();

private:
    FileFacts() = default;
    std::filesystem::path path_;
    std::string name_;
    void split();
    bool split_ = false, size_read_ = false, created_read_ = false;
    std::string lower_base_, lower_extension_;
    std::optional<std::uintmax_t> size_;
    std::optional<Clock::time_point> created_;
};

// A rule member as text: a text as it is, a number as its JSON form, absent or null as the empty text.
// Lists, objects and flags give nothing.
std::optional<std::string> member_text(const config::Json& rule, const char* key);

// A rule's test ("criteria", "Operation", "Value"), read once so a pass can try it on many files.
// "Created (Days)" compares the whole days completed since the file's creation.
class Criterion {
public:
    explicit Criterion(const config::Json& rule);
    bool matches(FileFacts& file, Clock::time_point now) const;
    // A test that holds for no file at all (an unknown criterion or pairing).
    bool never() const { return kind_ == Kind::Never; }
    // Whether it looks at the name (and so a rename may change its answer), not at size or age.
    bool tests_the_name() const { return kind_ == Kind::Extension || kind_ == Kind::Name; }

private:
    enum class Kind { Never, Extension, Name, Size, Created };
    enum class Op { Equals, Contains, Greater, Less, Other };
    Kind kind_ = Kind::Never;
    Op op_ = Op::Other;
    std::string text_;             // the operand lower-cased, with a leading dot for "Extension"
    std::optional<double> number_; // the operand as a number
};

// Whether the rule's test holds for the file. Never throws.
bool criterion_matches(const config::Json& rule, FileFacts& file, Clock::time_point now = Clock::now());

} // namespace tessaly::automation
