/*
 * Turns a rename template and one file's facts into a new name, and recognises names the template
 * has already produced. Records are first rendered to pieces, each marked as literal text or as
 * the file's own base name. Building a name joins the pieces and drops one trailing separator
 * character; recognition runs the other way, putting that character back and looking for a base
 * name that makes the pieces fit. Both directions use the same pieces, so a change in how a record
 * is rendered reaches both. The target function tries recognition first and builds a name only
 * when it fails.
 */
#include "back_function/automation/name_template.hpp"

#include <cstdio>
#include <vector>

#include "back_function/common/date_format.hpp"
#include "back_function/common/file_name.hpp"

namespace tessaly::automation {
using config::Json;

namespace {

// A member as text; `fallback` when absent, null or of a kind that has no text.
std::string text_or(const Json& record, const char* key, std::string_view fallback) {
    // Numbers are written as JSON text, so 5 gives "5"; booleans, lists and objects fall back like
    // a missing member.
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::string(fallback);
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return std::string(fallback);
}

// Tests presence, not value: {"data": null} is a dialog field and, through the fallback in
// text_or, reads as "Date", while a record with both keys is a rename part.
bool is_dialog_field(const Json& record) {
    return !record.contains("type") && record.contains("data");
}

std::string two_digits(int value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", value < 0 ? 0 : value % 100);
    return buf;
}

bool starts_with_at(std::string_view text, std::size_t i, std::string_view token) {
    // Near the end substr returns fewer characters than the token, which then compares unequal, so
    // "YYY" never matches "YYYY". `i` must not exceed the text's length, or substr throws.
    return text.substr(i, token.size()) == token;
}

// The text of one record and whether it counts as absent (dialog fields only).
struct PartText {
    std::string text;
    bool absent = false;
};

PartText part_record_text(const Json& record, const TemplateInputs& in) {
    const std::string type = text_or(record, "type", "text");
    if (type == "text") return {text_or(record, "value", "")};
    if (type == "original_name") return {in.base};
    if (type == "date")
        return {format_strftime(text_or(record, "format", "%Y-%m-%d"), in.created.value_or(in.now))};
    // An unknown type gives empty text, so the record adds neither text nor separator.
    return {};
}

PartText dialog_field_text(const Json& record, const TemplateInputs& in) {
    const std::string data = text_or(record, "data", FIELD_DATE);
    const std::string format = text_or(record, "format", "");
    if (data == FIELD_DATE || data == FIELD_TIME) {
        // Unlike a "date" part, a dialog field does not fall back to the current time; "if_absent"
        // decides what happens.
        if (!in.created) return {{}, true};
        const char* fallback = data == FIELD_DATE ? DEFAULT_DATE_FORMAT : DEFAULT_TIME_FORMAT;
        return {format_field_date(format.empty() ? std::string_view(fallback) : std::string_view(format),
                                  *in.created)};
    }
    if (data == FIELD_TEXT) {
        std::string text = remove_forbidden(format);
        return {text, text.empty()};
    }
    if (data == FIELD_ORIGINAL_NAME) return {in.base, in.base.empty()};
    return {};
}

} // namespace

Json normalize_template(const Json& template_rules) {
    if (template_rules.is_string()) {
        Json part = Json::object();
        part["type"] = "text";
        part["value"] = template_rules;
        return Json::array({part});
    }
    if (template_rules.is_array()) return template_rules;
    return Json::array();
}

// Must agree with the record kinds that use `created` above: a caller may skip reading the date
// when this returns false, and a kind left out here would then be rendered without one.
bool template_needs_date(const Json& records) {
    for (const auto& record : records) {
        if (!record.is_object()) continue;
        if (is_dialog_field(record)) {
            const std::string data = text_or(record, "data", FIELD_DATE);
            if (data == FIELD_DATE || data == FIELD_TIME) return true;
        } else if (text_or(record, "type", "text") == "date") {
            return true;
        }
    }
    return false;
}

std::string remove_forbidden(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned copy matters where char is signed: the bytes of a UTF-8 letter such as "é"
        // would be negative there and be dropped as control characters.
        if (u < 0x20 || u == 0x7F) continue;
        switch (c) {
        case '\\':
        case '/':
        case '*':
        case '?':
        case ':':
        case '"':
        case '<':
        case '>':
        case '|':
            continue;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string format_strftime(std::string_view format, const CalendarTime& when) {
    return common::format_date_time(format, when, common::DirectiveRules::Lenient).text;
}

std::string format_field_date(std::string_view format, const CalendarTime& when) {
    std::string out;
    if (format.find('%') != std::string_view::npos) {
        out = format_strftime(format, when);
    } else {
        const int year = when.year;
        // Scans left to right, longest token first: were "YY" tried before "YYYY", the year 2024
        // would come out as "2424". Case separates "MM" (month) from "mm" (minute), and a lone "M"
        // or "D" is copied as it stands.
        for (std::size_t i = 0; i < format.size();) {
            if (starts_with_at(format, i, "YYYY") || starts_with_at(format, i, "yyyy")) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d", year);
                out += buf;
                i += 4;
            } else if (starts_with_at(format, i, "YY") || starts_with_at(format, i, "yy")) {
                out += two_digits(year % 100);
                i += 2;
            } else if (starts_with_at(format, i, "MM")) {
                out += two_digits(when.month);
                i += 2;
            } else if (starts_with_at(format, i, "DD") || starts_with_at(format, i, "dd")) {
                out += two_digits(when.day);
                i += 2;
            } else if (starts_with_at(format, i, "HH") || starts_with_at(format, i, "hh")) {
                out += two_digits(when.hour);
                i += 2;
            } else if (starts_with_at(format, i, "mm")) {
                out += two_digits(when.minute);
                i += 2;
            } else if (starts_with_at(format, i, "SS") || starts_with_at(format, i, "ss")) {
                out += two_digits(when.second);
                i += 2;
            } else {
                out.push_back(format[i]);
                ++i;
            }
        }
    }
    // Applied to the output of both syntaxes, so "HH:mm" and "%H:%M" at 14:07 both give "14-07"
    // instead of losing the colon in remove_forbidden later.
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':') c = '-';
    return out;
}

std::string unsupported_directive(const Json& records) {
    // Only `refused` is read from the formatting result, so which date is used does not matter.
    const CalendarTime any_date = platform::calendar_date(2000, 1, 1);
    for (const auto& record : records) {
        if (!record.is_object()) continue;
        std::string format;
        if (is_dialog_field(record)) {
            const std::string data = text_or(record, "data", FIELD_DATE);
            if (data != FIELD_DATE && data != FIELD_TIME) continue;
            format = text_or(record, "format", "");
            // Without "%" the format is read as letter tokens and holds no directives; this also
            // skips an empty format, whose default has none.
            if (format.find('%') == std::string::npos) continue;
        } else if (text_or(record, "type", "text") == "date") {
            format = text_or(record, "format", "%Y-%m-%d");
        } else {
            continue;
        }
        auto refused = common::format_date_time(format, any_date, common::DirectiveRules::Lenient).refused;
        if (!refused.empty()) return refused;
    }
    return {};
}

namespace {

// One stretch of a built name: literal text, or the file's own base name.
struct Piece {
    std::string text;
    bool original = false;
};

// The template's name before its last character is dropped, in pieces. `dialog` fields and rename
// parts that give the file's name are marked, so a name can be recognised as the template's output.
std::vector<Piece> template_pieces(const Json& records, const TemplateInputs& inputs) {
    std::vector<Piece> pieces;
    for (const auto& record : records) {
        if (!record.is_object()) continue;
        const bool field = is_dialog_field(record);
        PartText part = field ? dialog_field_text(record, inputs) : part_record_text(record, inputs);
        if (field && part.absent) {
            if (text_or(record, "if_absent", IF_ABSENT_SKIP) != IF_ABSENT_FILL) continue;
            // The fill text goes through the same cleaning below, so "[*]" ends up as "[]" in the
            // name.
            part.text = FILL_TEXT;
        }
        const std::string text = remove_forbidden(part.text);
        if (text.empty()) continue;
        const bool original = field
                                  ? text_or(record, "data", FIELD_DATE) == FIELD_ORIGINAL_NAME && !part.absent
                                  : text_or(record, "type", "text") == "original_name";
        pieces.push_back({text, original});
        // The separator follows its own part, even the last one. With the original name and a
        // date, "report" becomes "report-2024-03-05-", and finish() takes off the final "-".
        pieces.push_back({remove_forbidden(text_or(record, "separator", field ? "-" : "")), false});
    }
    return pieces;
}

bool is_dropped_last(char c) {
    return c == '_' || c == '-' || c == ' ';
}

std::string finish(std::string name) {
    // At most one character goes: "a__" becomes "a_". The recognition in is_template_output relies
    // on this, as it restores just one.
    if (!name.empty() && is_dropped_last(name.back())) name.pop_back();
    return name;
}

// Whether `unfinished` is the pieces joined with some non-empty text standing for every original name.
bool joins_to(const std::vector<Piece>& pieces, std::string_view unfinished) {
    std::string lead;
    std::size_t first = 0;
    for (; first < pieces.size() && !pieces[first].original; ++first)
        lead += pieces[first].text;
    // With no original name among the pieces the template makes one fixed name, so only an exact
    // match counts.
    if (first == pieces.size()) return unfinished == lead;
    if (!unfinished.starts_with(lead)) return false;
    // The same name fills every original piece; try each length it may have.
    for (std::size_t n = 1; lead.size() + n <= unfinished.size(); ++n) {
        const std::string_view name = unfinished.substr(lead.size(), n);
        // For "report-2024-03-05-", n = 1 tries "r" and builds "r-2024-03-05-", which differs; n =
        // 6 tries "report" and matches. The inner loop stops once the join is too long to be
        // equal.
        std::string joined = lead;
        for (std::size_t i = first; i < pieces.size() && joined.size() <= unfinished.size(); ++i)
            joined += pieces[i].original ? std::string(name) : pieces[i].text;
        if (joined == unfinished) return true;
    }
    return false;
}

} // namespace

std::string build_template_name(const Json& records, const TemplateInputs& inputs) {
    std::string name;
    for (const auto& piece : template_pieces(records, inputs))
        name += piece.text;
    return finish(std::move(name));
}

bool is_template_output(const Json& records, const TemplateInputs& inputs) {
    const std::vector<Piece> pieces = template_pieces(records, inputs);
    std::string_view base = inputs.base;
    // A name the free-name search numbered: "{name}_(n)".
    std::vector<std::string_view> names{base};
    // "report_(2)" is also tried as "report". The full name stays in the list because the number
    // may belong to the original name; "_()" has no digit and is not stripped.
    if (base.ends_with(')')) {
        const auto open = base.rfind("_(");
        if (open != std::string_view::npos && open + 3 < base.size() &&
            base.substr(open + 2, base.size() - open - 3).find_first_not_of("0123456789") ==
                std::string_view::npos)
            names.push_back(base.substr(0, open));
    }
    for (const std::string_view name : names) {
        if (name.empty()) continue;
        // The finished name lost at most one final "_", "-" or blank.
        if (!is_dropped_last(name.back()) && joins_to(pieces, name)) return true;
        // "report-2024-03-05" matches only with its "-" restored. A name that itself ends in such
        // a character needs this too, since finish() would have shortened it: "a-" can only come
        // from a longer join such as "a--".
        for (const char dropped : {'_', '-', ' '})
            if (joins_to(pieces, std::string(name) + dropped)) return true;
    }
    return false;
}

TemplateTarget template_target(const Json& records, std::string_view file_name,
                               std::optional<CalendarTime> created, const CalendarTime& now) {
    const auto [base, extension] = common::split_name(file_name);
    const TemplateInputs inputs{base, created, now};
    TemplateTarget target{TemplateTarget::Kind::AlreadyNamed, std::string(file_name), base, extension};
    // Returns with `joined` empty and `name` unchanged; building here would add the date to
    // "report-2024-03-05" a second time.
    if (is_template_output(records, inputs)) return target;
    target.joined = build_template_name(records, inputs);
    target.name = target.joined + extension;
    // Tested before the hidden check: with nothing joined the name is the bare extension, and
    // ".txt" would be reported as hidden instead of as having no name.
    if (target.joined.empty())
        target.kind = TemplateTarget::Kind::NoName;
    else if (target.name == file_name)
        target.kind = TemplateTarget::Kind::AlreadyNamed;
    else if (common::is_hidden_name(target.name))
        target.kind = TemplateTarget::Kind::Hidden;
    else
        target.kind = TemplateTarget::Kind::Rename;
    return target;
}

} // namespace tessaly::automation
