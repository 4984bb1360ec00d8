/*
 * Works out the text that one field rule adds to a file's new name. field_value chooses by the
 * rule's data type: kinds that need only the rule or the context are answered at once, the others
 * ask for the file's facts and read its dates, size, EXIF entries, tags or media record. Tag texts
 * and EXIF text or byte values pass through a cleaning chain that drops invalid UTF-8, strips
 * white space and removes symbols that names may not hold. An absent result means that the file
 * has no such value or that the rule cannot be read.
 */
#include "back_function/renaming/field_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "back_function/common/text.hpp"
#include "back_function/media/exif.hpp"
#include "back_function/renaming/member_text.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "back_function/sorting/file_info.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using config::Json;

namespace {

// Windows refuses these in file names. Both slashes are among them, so a cleaned value cannot add
// a folder level.
constexpr std::string_view FORBIDDEN_IN_NAMES = "\\/*?:\"<>|";

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when the bytes there are not valid UTF-8.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    // The smallest code point that needs a sequence of this length, used below to refuse overlong
    // forms.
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
    // A sequence cut off by the end of the text is invalid, and the loop below must not read past
    // it.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 0x2) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Example: C0 AF decodes to 0x2F, which is below the two-byte minimum 0x80 and so refused.
    // Surrogates and values above 0x10FFFF are refused as well.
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
            // Skips one byte, not the length its lead byte announced, so a good character right
            // behind a broken one is kept: C3 followed by "A" leaves "A".
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

// The same set as Python's str.isspace, with the control characters 0x1C to 0x1F included.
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
        // Steps back over continuation bytes to the lead byte, at most four bytes in all. For a
        // final C2 A0 it starts at A0 and stops at C2, which decodes to the no-break space.
        while (start > begin && (static_cast<unsigned char>(s[start]) >> 6) == 0x2 && end - start < 4)
            --start;
        char32_t cp;
        const std::size_t len = utf8_sequence(s, start, cp);
        // The sequence must reach exactly to the end; stray continuation bytes do not, and stop
        // the stripping. An invalid sequence has length 0, so cp is read only when it was set.
        if (len != end - start || !is_space(cp)) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

// Writes the shortest digits that read back as the same number, and adds ".0" to a whole one, so 2
// becomes "2.0". NaN and infinity are handled first, as they would otherwise gain that ending.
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
std::string exif_value_text(const media::ExifEntry& e) {
    using media::ExifType;
    std::vector<std::string> parts;
    switch (e.type) {
    case ExifType::Ascii:
    case ExifType::Byte:
    case ExifType::Undefined:
        return disintegrate_symbols(strip(drop_invalid_utf8(e.bytes)));
    case ExifType::Rational:
    case ExifType::SRational:
        // Fractions are not divided: 1/125 becomes "(1, 125)".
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
    // A single value stands bare, several become "(8, 8, 8)", and an entry without values gives
    // "()".
    if (parts.size() == 1) return parts.front();
    return joined_tuple(parts);
}

// Looks only in the "Image" group, where the tags for make and model are kept.
std::optional<std::string> camera_value(FileFacts& facts, std::uint16_t tag) {
    const auto& entries = facts.exif();
    if (!entries) return std::nullopt;
    const auto* e = media::find_exif(*entries, "Image", tag);
    if (!e) return std::nullopt;
    return exif_value_text(*e);
}

// Track numbers are stored as "3" or "3/12"; the name wants the number alone.
std::optional<std::string> tag_value(FileFacts& facts, const std::string& word) {
    const std::string wanted = common::ascii_lower(word);
    if (wanted == "make") return camera_value(facts, 0x010F);
    if (wanted == "model") return camera_value(facts, 0x0110);
    if (wanted == "artist") return facts.tag("ARTIST");
    if (wanted == "album") return facts.tag("ALBUM");
    if (wanted == "title") return facts.tag("TITLE");
    if (wanted == "track") {
        auto track = facts.tag("TRACKNUMBER");
        // The cut has to come before the cleaning in field_value, which removes slashes and would
        // turn "3/12" into "312".
        if (track) track->resize(track->find('/') == std::string::npos ? track->size() : track->find('/'));
        return track;
    }
    if (wanted == "year") {
        const auto date = facts.tag("DATE");
        if (!date || date->size() < 4) return std::nullopt;
        // The date must begin with four digits: "2019-05-04" gives "2019", while "May 2019" counts
        // as absent.
        for (std::size_t i = 0; i < 4; ++i)
            if ((*date)[i] < '0' || (*date)[i] > '9') return std::nullopt;
        return date->substr(0, 4);
    }
    return std::nullopt;
}

// The tags' texts come from the file, so they are cleaned like EXIF texts.
std::optional<std::string> cleaned(std::optional<std::string> value) {
    // A value made up only of removed characters becomes empty text, not absent.
    if (value) value = disintegrate_symbols(strip(drop_invalid_utf8(*value)));
    return value;
}

std::optional<std::string> media_field_value(FileFacts& facts, const std::string& key) {
    const auto& record = facts.record();
    const auto it = record.find(key);
    // A key that is missing and one that holds null both count as absent.
    if (it == record.end() || it->is_null()) return std::nullopt;
    return disintegrate_symbols(sorting::value_text(*it));
}

std::optional<std::string> counter_value(const Json& rule, std::int64_t position) {
    const auto start = counter_member(rule, "start", 1);
    const auto step = counter_member(rule, "step", 1);
    const auto padding = counter_member(rule, "padding", 1);
    if (!start || !step || !padding) return std::nullopt;
    // Position 0 gives the start itself; start 10 and step 5 give 20 at position 2.
    const std::int64_t value = *start + position * *step;
    std::string digits = std::to_string(value < 0 ? -value : value);
    // The width covers digits only, and the sign is put in front afterwards: -5 with padding 3
    // becomes "-005". A padding below 1 adds no zeros, and one above 32 counts as 32.
    const auto width = static_cast<std::size_t>(std::clamp<std::int64_t>(*padding, 1, 32));
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

std::optional<std::string> size_value(const Json& rule, FileFacts& facts) {
    std::error_code ec;
    // With the error code a file that cannot be measured gives an absent size instead of an
    // exception.
    const auto size = fs::file_size(facts.path(), ec);
    if (ec) return std::nullopt;
    return format_size(size, member_text(rule, "format"));
}

} // namespace

std::string disintegrate_symbols(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (FORBIDDEN_IN_NAMES.find(c) == std::string_view::npos) out += c;
    // Strips last, because removing a symbol can bare a blank: "? Canon" becomes "Canon".
    return strip(out);
}

std::optional<std::string> metadata_value(const std::vector<media::ExifEntry>& entries,
                                          const std::string& key_name) {
    const std::string wanted = common::ascii_lower(key_name);
    // IFD0 first, then the Exif directory, so an Exif tag replaces an IFD0 tag of the same name.
    std::optional<std::string> found;
    // The search does not stop at a match, so within one group the last entry of that name wins.
    // Entries without a name are passed over, even for an empty key.
    for (const char* group : {"Image", "Photo"})
        for (const auto& e : entries)
            if (e.group == group && !e.name.empty() && common::ascii_lower(e.name) == wanted)
                found = exif_value_text(e);
    return found;
}

// A member that is missing, null or blank text gives the fallback, while one that is present but
// no whole number gives nothing, which makes the whole counter absent.
std::optional<std::int64_t> counter_member(const Json& rule, const char* key, std::int64_t fallback) {
    if (!rule.is_object()) return fallback;
    const auto it = rule.find(key);
    if (it == rule.end() || it->is_null()) return fallback;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (!it->is_string()) return std::nullopt;
    const std::string_view text = common::trim_blanks(it->get_ref<const std::string&>());
    if (text.empty()) return fallback;
    std::int64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must fill the trimmed text: " 3 " reads as 3, but "3x", "3.5" and "+3" are
    // refused.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// These are the names field_value compares with, so a new kind must be added in both places.
const std::vector<std::string>& field_kinds() {
    static const std::vector<std::string> kinds{
        "Text",    "Original Name", "Date",       "Size", "Metadata Key",
        "Counter", "Parent Folder", "Date Taken", "Tag",  "Media Field"};
    return kinds;
}

// Kept in lower case, since the brace template looks up a lowered word here and tag_value lowers
// its own.
const std::vector<std::string>& tag_names() {
    static const std::vector<std::string> names{"artist", "album", "title", "track", "year", "make", "model"};
    return names;
}

std::optional<std::string> field_value(const Json& rule, const FactsOf& facts_of, const FieldContext& context,
                                       std::string& refused) {
    const std::string kind = member_text(rule, "data_type");
    const std::string format = member_text(rule, "format");
    if (kind == "Text") return member_text(rule, "display_text");
    if (kind == "Original Name") return context.base;
    if (kind == "Counter") return counter_value(rule, context.position);
    if (kind == "Parent Folder") return disintegrate_symbols(context.folder_name);
    // The facts are requested only from here on, so the kinds above never cause them to be
    // fetched.
    FileFacts& facts = facts_of();
    if (kind == "Date") return format_date(facts.universal_date(), format, &refused);
    if (kind == "Size") return size_value(rule, facts);
    if (kind == "Metadata Key") {
        const auto& entries = facts.exif();
        return entries ? metadata_value(*entries, format) : std::nullopt;
    }
    if (kind == "Date Taken") {
        const auto taken = facts.date_taken();
        return taken ? format_date(*taken, format, &refused) : std::nullopt;
    }
    // Cleaning follows tag_value's own cutting; make and model arrive already cleaned, and a
    // second pass leaves them unchanged.
    if (kind == "Tag") return cleaned(tag_value(facts, format));
    if (kind == "Media Field") return media_field_value(facts, format);
    // An unknown kind looks the same to the caller as a value the file lacks.
    return std::nullopt;
}

} // namespace tessaly::renaming
