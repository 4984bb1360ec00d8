/*
 * Reads and saves JSON settings files, remembering for the whole process what was learnt about
 * each path. A read takes the file's signature, parses the text, tests the value against the
 * reader's shape and stores the verdict in g_known. A save looks that verdict up by signature,
 * reads the file again when it does not match, and moves or copies an unusable file aside before
 * it writes. The shared record also decides whether an error has been told already.
 */
#include "back_function/config/settings_file.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "back_function/common/console.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/common/text_file.hpp"
#include "platform/file_io.hpp"
#include "platform/file_times.hpp"

namespace tessaly::config {
namespace fs = std::filesystem;

namespace {

// What the process knows about each settings path, shared by every reader and writer of it.
struct Known {
    std::optional<platform::FileSignature> checked; // the file as it was when `readable` was learnt
    bool readable = true;
    // A reader that knows the shape it uses found another; a reader without one never clears this
    // for the same file, so that the next save still keeps the file aside.
    bool wrong_shape = false;
    std::optional<platform::FileSignature> reported; // the file as it was when its error was reported
};

std::mutex g_mutex;
std::map<std::string, Known> g_known; // guarded by g_mutex

// One entry per file, however a reader spells its path (the page "desktop_config.json", the
// supervisor its absolute path), so that one damaged file is reported once.
std::string known_key(const std::string& path) {
    // Works on the text of the path alone: "a/../b.json" and "b.json" get one key, but links are
    // not followed.
    std::error_code ec;
    const auto absolute = fs::absolute(common::to_path(path), ec);
    return ec ? path : common::to_utf8(absolute.lexically_normal());
}

// The fields combine into cases: neither value nor error for a blank file, an error alone for one
// that could not be read or parsed, both for one of the wrong shape.
struct Outcome {
    bool exists = false;
    std::optional<Json> value;
    std::string error;
    bool invalid_json = false;
    bool wrong_shape = false;
};

Outcome read_file(const std::string& path, const SettingsFile::Shape& shape) {
    Outcome outcome;
    common::TextFile file = common::read_text_file(path);
    outcome.exists = file.exists;
    if (!file.text) {
        outcome.error = std::move(file.error);
        return outcome;
    }
    // A blank file is not damage: with no error set, a save writes over it without keeping it
    // aside.
    if (common::trim_blanks(*file.text).empty()) return outcome;
    try {
        outcome.value = parse_json_text(*file.text);
    } catch (const JsonTextError& e) {
        outcome.invalid_json = true;
        outcome.error =
            path + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.reason;
        return outcome;
    }
    if (shape) {
        if (auto wrong = shape(*outcome.value)) {
            outcome.wrong_shape = true;
            outcome.error = path + ": " + *wrong;
        }
    }
    return outcome;
}

std::string local_stamp() {
    const auto local = platform::to_local_time(std::chrono::system_clock::now());
    char text[32] = "00000000-000000";
    if (local)
        std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local->year, local->month, local->day,
                      local->hour, local->minute, local->second);
    return text;
}

// Keeps whatever is at `path` under a free "<name>.damaged-<stamp>" name: a regular file is
// copied, so that the save then replaces it in place (link, owner and mode stay); anything else
// (or a file we may not read) is renamed out of the way. Returns the name used.
std::optional<std::string> keep_aside(const std::string& path, std::error_code& error) {
    const fs::path from = common::to_path(path);
    const std::string stem = path + ".damaged-" + local_stamp();
    // With the stamp 00000000-000000, used when there is no local time, the first name ends in
    // that stamp and the next ones add -1 up to -99. When all 100 are taken, `error` still holds
    // file_exists for the caller to print.
    for (int n = 0; n < 100; ++n) {
        const std::string candidate = n == 0 ? stem : stem + "-" + std::to_string(n);
        const fs::path to = common::to_path(candidate);
        if (platform::file_kind(from) == platform::FileKind::regular) {
            error = common::copy_file_keep_times(from, to);
            if (!error) return candidate;
            if (error == std::errc::file_exists) continue;
        }
        // Reached for what is not a regular file, and when a copy failed for a reason other than a
        // taken name. The rename must not replace, or an earlier kept file would be lost.
        error = platform::rename_no_replace(from, to);
        if (!error) return candidate;
        if (error != std::errc::file_exists) return std::nullopt;
    }
    return std::nullopt;
}

bool same_kind(const Json& value, const Json& example) {
    if (example.is_number()) return value.is_number();
    // The negations compare only whether each side is an oversized integer, not its digits, so
    // such a value does not match an ordinary example stored under the same type.
    return value.type() == example.type() && !big_integer_digits(value) == !big_integer_digits(example);
}

} // namespace

SettingsFile::SettingsFile(std::string path, Reporter report, Shape shape)
    : path_(std::move(path)), report_(std::move(report)), shape_(std::move(shape)) {
    if (!report_) report_ = [](const std::string& line) { common::print_line(line); };
}

std::string SettingsFile::type_words(const Json& value) {
    if (big_integer_digits(value)) return "a number too large for 64 bits";
    switch (value.type()) {
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    default:
        return "null";
    }
}

SettingsFile::Shape SettingsFile::same_type_as(const Json& fallback) {
    return [example = fallback](const Json& value) -> std::optional<std::string> {
        if (same_kind(value, example)) return std::nullopt;
        return "expected " + type_words(example) + ", found " + type_words(value);
    };
}

SettingsFile::Shape SettingsFile::object_with(std::vector<std::pair<std::string, Json>> members) {
    return [members = std::move(members)](const Json& value) -> std::optional<std::string> {
        if (!value.is_object()) return "expected an object, found " + type_words(value);
        // Stops at the first listed member that does not fit: with [] as the example for "a" and a
        // stored 3, the text is: expected an array as "a", found a number. Absent and unlisted
        // members pass.
        for (const auto& [key, example] : members) {
            const auto it = value.find(key);
            if (it != value.end() && !same_kind(*it, example))
                return "expected " + type_words(example) + " as \"" + key + "\", found " + type_words(*it);
        }
        return std::nullopt;
    };
}

std::optional<Json> SettingsFile::read() {
    // Taken before the reading: if the file changes in between, the stored signature is the older
    // one, so the next save finds no match and reads the file again.
    const auto signature = platform::file_signature(common::to_path(path_));
    Outcome outcome = read_file(path_, shape_);
    error_ = outcome.error;
    invalid_json_ = outcome.invalid_json;
    wrong_shape_ = outcome.wrong_shape;
    // Decided under the lock but acted on after it, since a reporter that itself used a
    // SettingsFile would block on g_mutex.
    bool report = false;
    {
        std::lock_guard lock(g_mutex);
        Known& known = g_known[known_key(path_)];
        const bool same_file = known.checked && known.checked == signature;
        known.checked = signature;
        known.readable = !outcome.exists || error_.empty() || wrong_shape_;
        // A reader with a shape sets or clears the flag each time. One without a shape clears it
        // only when the signature has changed, because the old verdict was about other content.
        if (shape_ || !same_file) known.wrong_shape = wrong_shape_;
        const bool usable = known.readable && !known.wrong_shape;
        if (!usable && !error_.empty() && (!known.reported || known.reported != signature)) {
            known.reported = signature;
            report = true;
        } else if (usable) {
            known.reported.reset();
        }
    }
    if (report) report_("Cannot read " + error_ + ". It is kept as it is until the next save sets it aside.");
    return std::move(outcome.value);
}

Json SettingsFile::read_or(Json fallback) {
    // The first fallback becomes this object's shape for good, so later reads and saves through it
    // judge by that type too.
    if (!shape_) shape_ = same_type_as(fallback);
    auto value = read();
    if (!value || value->type() != fallback.type()) return fallback;
    return std::move(*value);
}

SettingsFile::Saved SettingsFile::save(const Json& value, int indent, bool ensure_ascii) {
    Saved saved;
    const fs::path target = common::to_path(path_);
    bool unreadable = false;
    {
        const auto signature = platform::file_signature(target);
        std::error_code ec;
        // is_symlink looks at the link itself, so a link that leads nowhere still counts as
        // something at the path.
        const bool exists = signature || fs::is_symlink(target, ec);
        bool known = false;
        {
            std::lock_guard lock(g_mutex);
            const auto it = g_known.find(known_key(path_));
            // The stored verdict holds only for the very file it was learnt from; without a
            // signature, or with another one, the file is read afresh below.
            if (it != g_known.end() && signature && it->second.checked == signature) {
                known = true;
                unreadable = !it->second.readable || it->second.wrong_shape;
            }
        }
        // Whatever is there now decides, also when it changed since it was last read.
        if (exists && !known) {
            const Outcome outcome = read_file(path_, shape_);
            unreadable = outcome.exists && !outcome.error.empty();
        }
    }
    if (unreadable) {
        saved.kept_aside = keep_aside(path_, saved.error);
        if (!saved.kept_aside) {
            report_("Not saved: " + path_ + " could not be read and could not be kept aside (" +
                    saved.error.message() + ").");
            return saved;
        }
        report_(kept_aside_message(path_, *saved.kept_aside));
    }
    saved.error = write_json_file(target, value, indent, ensure_ascii);
    if (!saved.error) {
        error_.clear();
        invalid_json_ = false;
        wrong_shape_ = false;
        std::lock_guard lock(g_mutex);
        // Records the signature of what was just written as good, so the next save finds a match
        // and need not read the file first.
        Known& known = g_known[known_key(path_)];
        known.checked = platform::file_signature(target);
        known.readable = true;
        known.wrong_shape = false;
        known.reported.reset();
    }
    return saved;
}

std::string SettingsFile::kept_aside_message(const std::string& path, const std::string& kept_as) {
    return "The file " + path +
           " could not be used (it is damaged, or not of the shape Tessaly writes), so it was kept as " +
           kept_as + " before the new settings were saved.";
}

} // namespace tessaly::config
