/*
 * Translates a template typed as text into the JSON field records that the renaming works from.
 * One pass over the characters collects literal text and hands what stands between braces to
 * part_record, which separates kind, format and fallback. Collected text is flushed before a
 * part's record is added, which keeps the records in the order of the text. On an error the
 * records read so far stay in the result, so the error must be checked before the fields are used.
 */
#include "back_function/renaming/brace_template.hpp"

#include <algorithm>

#include "back_function/common/text.hpp"
#include "back_function/renaming/field_values.hpp"

namespace tessaly::renaming {
using config::Json;

namespace {

// The kind must be spelled exactly as field_value compares it.
Json record_of(const std::string& kind, const std::string& format, const std::string& text = {}) {
    return Json{{"display_text", text},
                {"data_type", kind},
                {"format", format},
                {"separator", ""},
                {"if_absent", "Skip File"}};
}

// One part between braces; absent when its kind is unknown.
std::optional<Json> part_record(std::string_view inside) {
    std::string fallback;
    // Split off first, so a fallback may hold colons and keeps its blanks.
    if (const auto bar = inside.find('|'); bar != std::string_view::npos) {
        fallback = std::string(inside.substr(bar + 1));
        inside = inside.substr(0, bar);
    }
    std::string kind(common::trim_blanks(inside)), format;
    // "exif:Model" gives format "Model" and kind "exif". The test heeds case, but "EXIF:Model" is
    // split at its colon below and comes out the same.
    for (const char* prefixed : {"exif:", "media:"}) {
        if (kind.starts_with(prefixed)) {
            format = kind.substr(std::string_view(prefixed).size());
            kind.resize(std::string_view(prefixed).size() - 1);
            break;
        }
    }
    if (format.empty())
        if (const auto colon = kind.find(':'); colon != std::string::npos) {
            // Only the first colon separates, so "date:HH:mm" keeps "HH:mm" as its format.
            format = kind.substr(colon + 1);
            kind = std::string(common::trim_blanks(kind.substr(0, colon)));
        }
    // Only the kind is lowered; the format keeps the case it was typed in.
    const std::string lower = common::ascii_lower(kind);
    std::optional<Json> r;
    if (lower == "name")
        r = record_of("Original Name", "");
    else if (lower == "date")
        r = record_of("Date", format);
    else if (lower == "date taken")
        r = record_of("Date Taken", format);
    else if (lower == "size")
        r = record_of("Size", format);
    else if (lower == "folder")
        r = record_of("Parent Folder", "");
    else if (lower == "counter")
        r = record_of("Counter", "");
    else if (lower == "exif")
        r = record_of("Metadata Key", format);
    else if (lower == "media")
        r = record_of("Media Field", format);
    else if (std::find(tag_names().begin(), tag_names().end(), lower) != tag_names().end())
        r = record_of("Tag", lower);
    // A bar with nothing behind it, as in {name|}, counts as no fallback.
    if (r && !fallback.empty()) (*r)["fallback"] = fallback;
    return r;
}

} // namespace

BraceTemplate parse_brace_template(std::string_view text) {
    BraceTemplate out;
    std::string literal;
    const auto flush = [&] {
        // Two parts side by side get no empty Text record between them.
        if (!literal.empty()) out.fields.push_back(record_of("Text", "", literal));
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces are tested before single ones: "{{{name}}}" reads as a literal {, the
        // part name and a literal }.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') {
            out.error = "a '}' without its '{' at character " + std::to_string(i + 1) + " (write }} for one)";
            return out;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        // The first } closes the part, so neither a format nor a fallback can contain one.
        const auto close = text.find('}', i);
        if (close == std::string_view::npos) {
            out.error = "the '{' at character " + std::to_string(i + 1) + " is not closed";
            return out;
        }
        const std::string_view inside = text.substr(i + 1, close - i - 1);
        auto record = part_record(inside);
        if (!record) {
            out.error =
                "unknown part {" + std::string(inside) +
                "}; the parts are name, date, date taken, size, folder, counter, artist, album, title, "
                "track, year, make, model, exif:TAG, media:KEY";
            return out;
        }
        flush();
        out.fields.push_back(std::move(*record));
        // The loop's own step then moves past the closing brace.
        i = close;
    }
    flush();
    if (out.fields.empty()) out.error = "the template is empty";
    return out;
}

} // namespace tessaly::renaming
