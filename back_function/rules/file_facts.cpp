/*
 * Gathers what rules ask about one file, reading each kind of fact on first request and keeping
 * it. Each getter checks a flag, sets it before the work starts and then returns the stored
 * member, so a failed read is not tried again and the answer stays the same for the object's life.
 * Changes made to the file after a fact was read are not seen. The getters write these members
 * without locking, so one object must not be used from several threads at once.
 */
#include "back_function/rules/file_facts.hpp"

#include <algorithm>

#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text_case.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "back_function/sorting/file_info.hpp"
#include "back_function/vips/sha256.hpp"
#include "platform/content_type.hpp"
#include "platform/file_times.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::rules {
using config::Json;

FileFacts::FileFacts(std::filesystem::path path, std::string name)
    : path_(std::move(path)), name_(std::move(name)) {}

// Makes facts that are given, not read: the flags are set in advance, so the getters leave the
// disk alone and facts not passed in, such as the modification time, stay absent.
FileFacts FileFacts::fixed(std::string name, std::optional<std::uintmax_t> size,
                           std::optional<Clock::time_point> created) {
    FileFacts facts;
    facts.name_ = std::move(name);
    facts.size_ = size;
    facts.created_ = created;
    facts.times_read_ = true;
    facts.media_date_read_ = facts.type_read_ = facts.hash_read_ = facts.own_record_read_ = true;
    return facts;
}

const std::string& FileFacts::path_text() {
    if (!path_text_made_) {
        path_text_made_ = true;
        // Facts made by fixed have no path, so their name stands in for it.
        path_text_ = path_.empty() ? name_ : common::to_utf8(path_);
    }
    return path_text_;
}

const std::string& FileFacts::pattern_path() {
    if (!pattern_path_made_) {
        pattern_path_made_ = true;
        pattern_path_ = path_text();
        // On Windows "\" becomes "/", so one pattern fits both platforms. Replacing single bytes
        // is sound in UTF-8, where an ASCII byte is never part of a longer character.
        if constexpr (std::filesystem::path::preferred_separator != '/')
            std::replace(pattern_path_.begin(), pattern_path_.end(), static_cast<char>(std::filesystem::path::preferred_separator), '/');
    }
    return pattern_path_;
}

// Both halves are lowered together on the first request for either.
void FileFacts::split() {
    if (split_) return;
    split_ = true;
    const auto [base, extension] = common::split_name(name_);
    lower_base_ = common::lower_utf8(base);
    lower_extension_ = common::lower_utf8(extension);
}

const std::string& FileFacts::lower_base() {
    split();
    return lower_base_;
}

const std::string& FileFacts::lower_extension() {
    split();
    return lower_extension_;
}

std::optional<std::uintmax_t> FileFacts::size() {
    read_times();
    return size_;
}

std::optional<Clock::time_point> FileFacts::created() {
    read_times();
    return created_;
}

// One status read gives every size and time a tree may ask for.
void FileFacts::read_times() {
    if (times_read_) return;
    times_read_ = true;
    const auto times = platform::read_file_times(path_text());
    // On failure the size and all three times stay absent together.
    if (!times) return;
    size_ = times->size;
    created_ = Clock::time_point(std::chrono::seconds(times->created));
    modified_ = Clock::time_point(std::chrono::seconds(times->modified));
    accessed_ = Clock::time_point(std::chrono::seconds(times->accessed));
}

std::optional<Clock::time_point> FileFacts::modified() {
    read_times();
    return modified_;
}

std::optional<Clock::time_point> FileFacts::accessed() {
    read_times();
    return accessed_;
}

std::optional<Clock::time_point> FileFacts::media_date() {
    if (!media_date_read_) {
        media_date_read_ = true;
        const auto date = renaming::get_universal_date_obj(path_text());
        // The calendar fields are local time and are converted to a point in time; if that
        // conversion gives nothing, the date stays absent.
        if (const auto seconds =
                platform::from_local_calendar(date.year, date.month, date.day, date.hour, date.minute, date.second))
            media_date_ = Clock::time_point(std::chrono::seconds(*seconds));
    }
    return media_date_;
}

const std::optional<std::string>& FileFacts::content_type() {
    if (!type_read_) {
        type_read_ = true;
        content_type_ = platform::content_type(path_);
    }
    return content_type_;
}

const std::optional<std::string>& FileFacts::sha256() {
    if (!hash_read_) {
        hash_read_ = true;
        // The exception ends here, so a rule asking for the hash sees an absent value and the
        // remaining tests can go on.
        try {
            sha256_ = vips::sha256_file(path_);
        } catch (const std::exception&) {
            sha256_.reset(); // unreadable: compared with nothing
        }
    }
    return sha256_;
}

// A record supplied from elsewhere takes precedence, and the file's own is then not read. The
// result is a reference into the record or to the shared null, so a missing key and a record that
// is no object look the same to the caller.
const Json& FileFacts::media_value(const std::string& key) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json null_value;
    if (!record_ && !own_record_read_) {
        own_record_read_ = true;
        own_record_ = sorting::get_file_info(path_text());
    }
    const Json& record = record_ ? *record_ : own_record_;
    if (!record.is_object()) return null_value;
    const auto it = record.find(key);
    return it == record.end() ? null_value : *it;
}

} // namespace tessaly::rules
