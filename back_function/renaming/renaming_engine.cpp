#include "back_function/renaming/renaming_engine.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "back_function/common/console.hpp"
#include "back_function/common/date_format.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/media/audio_tags.hpp"
#include "back_function/media/exif.hpp"
#include "back_function/renaming/free_names.hpp"
#include "back_function/renaming/member_text.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "platform/file_io.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using config::Json;

namespace {

// The longest name a file may have on the file systems the program meets (ext4, NTFS, tmpfs).
constexpr std::size_t MAX_NAME_BYTES = 255;


constexpr std::string_view FORBIDDEN = "\\/*?:\"<>|";

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when the bytes there are not valid UTF-8.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c >> 5) == 0x6) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 0x2) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Bytes of a tag decoded as UTF-8, bytes that do not decode dropped.
std::string drop_invalid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        const std::size_t len = utf8_sequence(s, i, cp);
        if (len == 0) {
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// White space at both ends removed, Unicode spaces included.
std::string strip(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp;
        const std::size_t len = utf8_sequence(s, begin, cp);
        if (len == 0 || !is_space(cp)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) >> 6) == 0x2 && end - start < 4)
            --start;
        char32_t cp;
        const std::size_t len = utf8_sequence(s, start, cp);
        if (len != end - start || !is_space(cp)) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

bool valid_date(int year, int month, int day) {
    using namespace std::chrono;
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                          std::chrono::day(static_cast<unsigned>(day))}
               .ok();
}

// Reads 1 to `max_digits` decimal digits (exactly `max_digits` when `exact`).
bool read_number(std::string_view s, std::size_t& i, std::size_t max_digits, bool exact, int& out) {
    std::size_t n = 0;
    out = 0;
    while (i < s.size() && n < max_digits && s[i] >= '0' && s[i] <= '9') {
        out = out * 10 + (s[i] - '0');
        ++i, ++n;
    }
    return exact ? n == max_digits : n > 0;
}

bool read_char(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// "%Y:%m:%d %H:%M:%S", the whole text.
std::optional<CalendarTime> parse_exif_datetime(std::string_view s) {
    std::size_t i = 0;
    int y, mo, d, h, mi, sec;
    if (!read_number(s, i, 4, true, y) || !read_char(s, i, ':') || !read_number(s, i, 2, false, mo) ||
        !read_char(s, i, ':') || !read_number(s, i, 2, false, d))
        return std::nullopt;
    const std::size_t gap = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i == gap) return std::nullopt;
    if (!read_number(s, i, 2, false, h) || !read_char(s, i, ':') || !read_number(s, i, 2, false, mi) ||
        !read_char(s, i, ':') || !read_number(s, i, 2, false, sec) || i != s.size())
        return std::nullopt;
    if (!valid_date(y, mo, d) || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    return platform::calendar_date(y, mo, d, h, mi, sec);
}

// An ISO 8601 calendar date, "YYYY-MM-DD" or "YYYYMMDD"; a year alone is not one.
std::optional<CalendarTime> parse_iso_date(std::string_view s) {
    std::size_t i = 0;
    int y, mo, d;
    if (!read_number(s, i, 4, true, y)) return std::nullopt;
    const bool extended = read_char(s, i, '-');
    if (!read_number(s, i, 2, true, mo)) return std::nullopt;
    if (extended && !read_char(s, i, '-')) return std::nullopt;
    if (!read_number(s, i, 2, true, d) || i != s.size() || !valid_date(y, mo, d)) return std::nullopt;
    return platform::calendar_date(y, mo, d);
}

CalendarTime local_calendar_of(std::int64_t seconds) {
    return platform::local_calendar(seconds).value_or(platform::calendar_date(1970, 1, 1));
}

CalendarTime local_calendar_of(fs::file_time_type ft) {
    const auto sys = std::chrono::file_clock::to_sys(ft);
    return local_calendar_of(std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count());
}

std::string python_float(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string joined_tuple(const std::vector<std::string>& parts) {
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out + ")";
}

// A tag's value as the name may use it: text cleaned of forbidden characters, numbers plain.
std::string value_text(const media::ExifEntry& e) {
    using media::ExifType;
    std::vector<std::string> parts;
    switch (e.type) {
    case ExifType::Ascii:
    case ExifType::Byte:
    case ExifType::Undefined:
        return disintegrate_symbols(strip(drop_invalid_utf8(e.bytes)));
    case ExifType::Rational:
    case ExifType::SRational:
        for (const auto& [num, den] : e.rationals)
            parts.push_back(joined_tuple({std::to_string(num), std::to_string(den)}));
        break;
    case ExifType::Float:
    case ExifType::Double:
        for (double v : e.reals)
            parts.push_back(python_float(v));
        break;
    case ExifType::Other:
        return e.text;
    default:
        for (auto v : e.integers)
            parts.push_back(std::to_string(v));
        break;
    }
    if (parts.size() == 1) return parts.front();
    return joined_tuple(parts);
}

// The joined name may come from a file's own tags or the user's text; it must stay a plain
// name in the folder, so path separators and the characters no file name may hold go.
std::string clean_joined_name(std::string_view joined) {
    std::string out;
    out.reserve(joined.size());
    for (char c : joined)
        if (c != '\0' && FORBIDDEN.find(c) == std::string_view::npos) out += c;
    return out;
}

// Absent when the file gives no value; a date format with a directive not supported leaves it in `refused`.
std::optional<std::string> field_value(const Json& rule, const fs::path& path, const std::string& path_u8,
                                       const std::string& base, std::string& refused) {
    const std::string kind = member_text(rule, "data_type");
    if (kind == "Text") return member_text(rule, "display_text");
    if (kind == "Original Name") return base;
    if (kind == "Date") return format_date(get_universal_date_obj(path_u8), member_text(rule, "format"), &refused);
    if (kind == "Size") {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (ec) return std::nullopt;
        return format_size(size, member_text(rule, "format"));
    }
    if (kind == "Metadata Key") return get_metadata_value_by_key(path_u8, member_text(rule, "format"));
    return std::nullopt;
}

bool exists_on_disk(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

} // namespace

std::string disintegrate_symbols(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (FORBIDDEN.find(c) == std::string_view::npos) out += c;
    return strip(out);
}

std::optional<std::string> format_date(const CalendarTime& date, std::string_view format,
                                       std::string* refused) {
    auto formatted = common::format_date_time(format.empty() ? std::string_view("%Y-%m-%d") : format, date,
                                              common::DirectiveRules::Strict);
    if (refused) *refused = formatted.refused;
    if (!formatted.refused.empty()) return std::nullopt;
    return std::move(formatted.text);
}

std::string format_size(std::uintmax_t bytes, std::string_view format) {
    char buf[64];
    if (common::ascii_lower(format).find("mb") != std::string::npos) {
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(bytes) / 1048576.0,
                                     std::chars_format::fixed, 2);
        return std::string(buf, r.ptr) + "MB";
    }
    // Halves go to the even neighbour, as the default rounding mode does.
    const double kb = std::nearbyint(static_cast<double>(bytes) / 1024.0);
    const auto r = std::to_chars(buf, buf + sizeof buf, kb, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr) + "KB";
}

CalendarTime get_universal_date_obj(const std::string& filepath) {
    if (const auto entries = media::read_exif(filepath)) {
        if (const auto* e = media::find_exif(*entries, "Image", 306)) {
            if (auto t = parse_exif_datetime(e->bytes.empty() ? e->text : e->bytes)) return *t;
        }
    }
    if (const auto tags = media::read_tag_properties(filepath)) {
        const auto it = tags->find("DATE");
        if (it != tags->end() && !it->second.empty()) {
            std::string_view value = it->second.front();
            value = value.substr(0, value.find('T'));
            if (auto t = parse_iso_date(value)) return *t;
        }
    }
    std::error_code ec;
    const auto mtime = fs::last_write_time(common::to_path(filepath), ec);
    if (!ec) return local_calendar_of(mtime);
    return local_calendar_of(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
                        .time_since_epoch()
                        .count());
}

std::optional<std::string> get_metadata_value_by_key(const std::string& filepath,
                                                     const std::string& key_name) {
    const std::string wanted = common::ascii_lower(key_name);
    const auto entries = media::read_exif(filepath);
    if (!entries) return std::nullopt;
    // IFD0 first, then the Exif directory, so an Exif tag replaces an IFD0 tag of the same name.
    std::optional<std::string> found;
    for (const char* group : {"Image", "Photo"})
        for (const auto& e : *entries)
            if (e.group == group && !e.name.empty() && common::ascii_lower(e.name) == wanted) found = value_text(e);
    return found;
}

RenameSummary run_template_renaming(const std::string& directory, const Json& rules,
                                    const LogCallback& log_callback, const RenameOptions& options) {
    const auto report = [&](const std::string& line) {
        if (log_callback)
            log_callback(line);
        else
            common::print_line(line);
    };
    RenameSummary summary;
    const fs::path dir = common::to_path(directory);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        report("Error: Directory not found: " + directory);
        summary.directory_found = false;
        return summary;
    }
    report("--- Starting Template Renaming in: " + directory + " ---");
    if (options.dry_run) report("Dry run: no file will be renamed.");
    const auto& target = options.target_extension;
    const bool filtered = target && !target->empty() && *target != "All";
    if (filtered) report("Filter applied: only processing '" + *target + "' files.");
    const std::string target_lower = filtered ? common::ascii_lower(*target) : std::string();

    // One listing at the start: a file renamed in this run is never met again under its new name.
    struct Entry {
        std::string name;
        bool regular;
    };
    std::vector<Entry> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code type_ec;
        const bool regular = entry.is_regular_file(type_ec);
        entries.push_back({common::to_utf8(entry.path().filename()), regular && !type_ec});
    }

    static const Json no_rules = Json::array();
    const Json& template_rules = rules.is_array() ? rules : no_rules;
    const std::string last_separator =
        template_rules.empty() ? std::string() : member_text(template_rules.back(), "separator");

    // A dry run keeps the renames it would have made here, so collisions come out as in a real run.
    std::set<std::string> taken, freed;
    const auto exists = [&](const std::string& name) {
        if (options.dry_run) {
            if (taken.count(name)) return true;
            if (freed.count(name)) return false;
        }
        return exists_on_disk(dir / common::to_path(name));
    };
    FreeNameSearch free_names(exists);

    for (const auto& entry : entries) {
        if (options.stop.stop_requested()) {
            summary.stopped = true;
            report("\n--- Stopped. Processed " + std::to_string(summary.renamed) + " files. ---");
            return summary;
        }
        const std::string& filename = entry.name;
        if (!entry.regular || filename.front() == '.') continue;
        const auto [base, ext] = common::split_name(filename);
        const std::string ext_lower = common::ascii_lower(ext);
        if (ext_lower == ".exe") continue;
        if (filtered && ext_lower != target_lower) continue;

        const fs::path path = dir / common::to_path(filename);
        const std::string path_u8 = common::to_utf8(path);
        RenameOutcome outcome{filename, RenameOutcome::Kind::Unchanged, {}, {}};
        std::string joined;
        bool skipped = false;
        for (const auto& rule : template_rules) {
            std::string refused;
            auto value = field_value(rule, path, path_u8, base, refused);
            if (!refused.empty()) {
                // A format the engine cannot write is the template's fault, not a missing value:
                // no fallback hides it.
                outcome.kind = RenameOutcome::Kind::UnsupportedFormat;
                outcome.detail = common::unsupported_format_message(refused);
                report("Skipping '" + filename + "': " + outcome.detail);
                skipped = true;
                break;
            }
            if (!value || value->empty()) {
                const std::string if_absent = member_text(rule, "if_absent", "Skip File");
                if (if_absent == "Skip File") {
                    outcome.kind = RenameOutcome::Kind::MissingData;
                    outcome.detail = member_text(rule, "data_type");
                    report("Skipping '" + filename + "': Missing data for field '" + outcome.detail + "'");
                    skipped = true;
                    break;
                }
                if (if_absent == "Use Fallback")
                    value = format_date(local_calendar_of(fs::last_write_time(path)),
                                        "%Y-%m-%d"); // throws if the file went
                else
                    value = std::string();
            }
            if (!value->empty()) {
                joined += *value;
                joined += member_text(rule, "separator");
            }
        }
        if (skipped) {
            summary.outcomes.push_back(std::move(outcome));
            continue;
        }
        if (!joined.empty() && !last_separator.empty() && joined.ends_with(last_separator))
            joined.resize(joined.size() - last_separator.size());
        joined = clean_joined_name(joined);
        if (joined.empty()) {
            outcome.kind = RenameOutcome::Kind::EmptyName;
            report("Skipping '" + filename + "': Generated name is empty.");
            summary.outcomes.push_back(std::move(outcome));
            continue;
        }

        // A name starting with a dot hides the file, from this engine's next runs as well.
        if (common::is_hidden_name(joined)) {
            outcome.kind = RenameOutcome::Kind::HiddenName;
            outcome.new_name = joined + ext;
            outcome.detail = common::hiding_name_reason(outcome.new_name);
            report("Skipping '" + filename + "': " + outcome.detail + ".");
            ++summary.refused;
            summary.outcomes.push_back(std::move(outcome));
            continue;
        }

        // Reaching the file's own name means it already carries the template's name; moving it
        // on to the next counter would rename it back and forth on every run.
        const auto free = free_names.find(joined, ext, filename);
        if (!free) {
            outcome.kind = RenameOutcome::Kind::Unchanged;
            report("Skipping '" + filename + "': Name matches template.");
            summary.outcomes.push_back(std::move(outcome));
            continue;
        }

        const std::string& candidate = *free;
        // The file system refuses longer names; a dry run says so as the run would.
        if (candidate.size() > MAX_NAME_BYTES) {
            outcome.kind = RenameOutcome::Kind::Failed;
            outcome.new_name = candidate;
            outcome.detail = "File name too long (" + std::to_string(candidate.size()) + " bytes; at most " +
                             std::to_string(MAX_NAME_BYTES) + ")";
            report("Skipping '" + filename + "': " + outcome.detail + ".");
            ++summary.refused;
            summary.outcomes.push_back(std::move(outcome));
            continue;
        }
        if (!options.dry_run) {
            const fs::path renamed = dir / common::to_path(candidate);
            const auto rename_ec =
                runs::record_operation(options.recorder, runs::OperationKind::Rename, path_u8, common::to_utf8(renamed),
                                       [&] { return platform::rename_no_replace(path, renamed); });
            if (rename_ec) {
                outcome.kind = RenameOutcome::Kind::Failed;
                outcome.detail = rename_ec.message();
                report("Error renaming '" + filename + "': " + outcome.detail);
                ++summary.failed;
                summary.outcomes.push_back(std::move(outcome));
                continue;
            }
        } else {
            taken.erase(filename);
            freed.insert(filename);
            freed.erase(candidate);
            taken.insert(candidate);
        }
        free_names.renamed(filename, candidate);
        outcome.kind = RenameOutcome::Kind::Renamed;
        outcome.new_name = candidate;
        report((options.dry_run ? "Would rename: " : "Renamed: ") + filename + " -> " + candidate);
        ++summary.renamed;
        summary.outcomes.push_back(std::move(outcome));
    }
    if (options.dry_run)
        report("\n--- Dry run finished. " + std::to_string(summary.renamed) + " files would be renamed. ---");
    else
        report("\n--- Finished. Processed " + std::to_string(summary.renamed) + " files. ---");
    return summary;
}

void rename_files_from_template(const std::string& directory, const Json& rules,
                                const LogCallback& log_callback,
                                const std::optional<std::string>& target_extension) {
    run_template_renaming(directory, rules, log_callback, RenameOptions{target_extension, false, {}});
}

} // namespace tessaly::renaming
