#include "back_function/renaming/name_transforms.hpp"

#include <algorithm>
#include <array>

#include "back_function/common/text.hpp"
#include "back_function/common/text_case.hpp"
#include "back_function/common/utf8.hpp"

namespace tessaly::renaming {
using config::Json;

namespace {

constexpr std::string_view WINDOWS_REFUSED = "<>:\"/\\|?*";

// The text as code points; bytes that are not UTF-8 stand for themselves, so nothing is lost.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 0;
        if (const auto c = common::decode_utf8(s, i, length)) {
            out.push_back(*c);
            i += length;
        } else {
            // A lone byte 0xE9 becomes 0xDCE9, one position like any other character.
            out.push_back(0xDC00 + static_cast<unsigned char>(s[i])); // the surrogate-escape form
            ++i;
        }
    }
    return out;
}

std::string from_code_points(const std::vector<char32_t>& cps, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (cps[i] >= 0xDC80 && cps[i] <= 0xDCFF)
            out.push_back(static_cast<char>(cps[i] - 0xDC00));
        else
            common::append_utf8(out, cps[i]);
    }
    return out;
}

// Apostrophes and digits are not in the list, so title case gives "Don't" rather than "Don'T" and
// leaves "3d" alone.
bool starts_word(char32_t previous) {
    return previous == ' ' || previous == '_' || previous == '-' || previous == '.' || previous == ',' ||
           previous == '(' || previous == '[' || previous == '{' || previous == '&' || previous == '+' ||
           previous == '\t';
}

// Digits and signs have no second form, so sentence case passes over them to find its first
// letter.
bool has_case(char32_t c) {
    return common::lower_letter(c) != c || common::upper_letter(c) != c;
}

// A member of another type reads as if it were missing: "find" given as the number 5 ends as "has
// nothing to find".
std::string member_string(const Json& r, const char* key, std::string fallback = {}) {
    const auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only a JSON true or false counts; the text "true" gives the fallback.
bool member_flag(const Json& r, const char* key, bool fallback) {
    const auto it = r.find(key);
    return it != r.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A whole number from 0 up; absent when the member is there and is anything else.
std::optional<std::size_t> member_count(const Json& r, const char* key) {
    // A missing or null member is 0. Both signed and unsigned storage are accepted, while -1, 2.5
    // and the text "3" are refused.
    const auto it = r.find(key);
    if (it == r.end() || it->is_null()) return 0;
    if (it->is_number_unsigned()) return it->get<std::size_t>();
    if (it->is_number_integer() && it->get<long long>() >= 0)
        return static_cast<std::size_t>(it->get<long long>());
    return std::nullopt;
}

std::string regex_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// In the plain form "$" is no group reference.
std::string literal_format(std::string_view text) {
    // Doubling it makes a typed "$1" into "$$1", which the replacement format writes out as "$1".
    std::string out;
    for (char c : text) {
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

// std::regex compares single bytes, so its icase covers ASCII only: each other letter that has a
// second case outside a bracket expression is spelled as a group of its forms, "(?:é|É)", which
// keeps the group numbers of $1.. as they were.
std::string caseless_pattern(std::string_view pattern) {
    std::string out;
    bool in_brackets = false;
    for (std::size_t i = 0; i < pattern.size();) {
        std::size_t length = 1;
        const auto c = common::decode_utf8(pattern, i, length);
        if (!c) { // a byte that is not UTF-8 stands for itself
            out += pattern[i++];
            continue;
        }
        const std::string_view one = pattern.substr(i, length);
        // An escape is copied together with the whole character after it, so "\[" does not open a
        // bracket expression. A backslash at the very end falls through and is left for the regex
        // to refuse.
        if (*c == '\\' && i + 1 < pattern.size()) {
            std::size_t next = 1;
            if (!common::decode_utf8(pattern, i + 1, next)) next = 1;
            out += pattern.substr(i, 1 + next);
            i += 1 + next;
            continue;
        }
        // Inside brackets letters are copied as they are, since a group written there would only
        // add its signs to the class.
        if (in_brackets) {
            in_brackets = *c != ']';
        } else if (*c == '[') {
            in_brackets = true;
            // "[]" is an empty class in ECMAScript, so the first "]" always closes.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') {
                out += "[^";
                i += 2;
                continue;
            }
        } else if (length > 1 && has_case(*c)) {
            // The letter itself comes first and repeated forms are left out. The group also makes
            // a following "+" or "?" apply to the whole letter instead of its last byte.
            std::vector<char32_t> forms{*c};
            for (const char32_t other : {common::lower_letter(*c), common::upper_letter(*c)})
                if (std::find(forms.begin(), forms.end(), other) == forms.end()) forms.push_back(other);
            out += "(?:";
            for (std::size_t f = 0; f < forms.size(); ++f) {
                if (f > 0) out += '|';
                common::append_utf8(out, forms[f]);
            }
            out += ')';
            i += length;
            continue;
        }
        out += one;
        i += length;
    }
    return out;
}

// Fills `t` and returns nothing on success. Otherwise the text returned is the end of a sentence
// that read_transforms starts with "transform 2 " or the like, and `t` may be half filled.
std::optional<std::string> read_one(const Json& r, NameTransform& t) {
    if (!r.is_object()) return "is not an object";
    const std::string type = member_string(r, "type");
    if (type == "replace") {
        t.kind = NameTransform::Kind::Replace;
        t.find = member_string(r, "find");
        if (t.find.empty()) return "has nothing to find";
        const bool regex = member_flag(r, "regex", false);
        t.ignore_case = member_flag(r, "ignore_case", false);
        t.all = member_flag(r, "all", true);
        t.with = regex ? member_string(r, "with") : literal_format(member_string(r, "with"));
        // The non-backtracking automaton walks the name once per start, so no expression can take
        // exponential time on the preview worker; the price is that back-references are refused.
        auto flags = std::regex::ECMAScript | std::regex_constants::__polynomial;
        // The __polynomial flag belongs to libstdc++, so this code depends on that library.
        if (t.ignore_case) flags |= std::regex::icase;
        // Escaping must come before the caseless spelling: done after it, it would escape the
        // added groups, and left out, a plain "[" would be read as opening a bracket expression.
        std::string pattern = regex ? t.find : regex_escaped(t.find);
        if (t.ignore_case) pattern = caseless_pattern(pattern);
        try {
            // Copies of a transform share one compiled expression. The replacement is built second
            // because it needs the expression's group count.
            t.pattern = std::make_shared<const std::regex>(pattern, flags);
            t.replacement = RegexReplacement(t.with, t.pattern->mark_count());
        } catch (const std::regex_error& e) {
            if (e.code() == std::regex_constants::error_complexity)
                return std::string("has a back-reference (\\1 and the like), which is not supported: "
                                   "an expression here never looks back at what a group matched");
            if (e.code() == std::regex_constants::error_space)
                return std::string("has a regular expression too large to use");
            return "has a regular expression that does not read (" + std::string(e.what()) + ")";
        }
    } else if (type == "case") {
        t.kind = NameTransform::Kind::Case;
        // A missing word means keep, but a word that is present and unknown is an error.
        const auto name = letter_case_named(member_string(r, "name", "keep"));
        const auto ext = letter_case_named(member_string(r, "extension", "keep"));
        if (!name || !ext) return "names a case that is none of keep, lower, upper, title, sentence";
        t.name_case = *name, t.extension_case = *ext;
    } else if (type == "remove" || type == "insert") {
        t.kind = type == "remove" ? NameTransform::Kind::Remove : NameTransform::Kind::Insert;
        const std::string from = member_string(r, "from", "start");
        if (from != "start" && from != "end") return "counts from neither \"start\" nor \"end\"";
        t.from_end = from == "end";
        // Both default to 0, so a remove without a count takes nothing away.
        const auto position = member_count(r, "position");
        const auto count = member_count(r, "count");
        if (!position || !count) return "has a position or count that is not a whole number from 0";
        t.position = *position, t.count = *count;
        t.text = member_string(r, "text");
    } else if (type == "spaces") {
        t.kind = NameTransform::Kind::Spaces;
        t.trim = member_flag(r, "trim", true);
        t.collapse = member_flag(r, "collapse", true);
    } else if (type == "safe") {
        t.kind = NameTransform::Kind::Safe;
        t.with = member_string(r, "with", "_");
        // The replacement text is put through the same mending it will serve: if that changes it,
        // as with "?" or "con", it would bring back what the step removes. Dots and spaces are
        // refused anywhere in it because they could end up last in the name. An empty text passes
        // and means that refused characters are dropped.
        std::string probe = t.with, none;
        make_safe_name(probe, none, "_");
        if (probe != t.with || t.with.find('.') != std::string::npos || t.with.find(' ') != std::string::npos)
            return "replaces with a character Windows refuses too";
    } else {
        return "has the unknown type \"" + type + "\"";
    }
    return std::nullopt;
}

void remove_or_insert(const NameTransform& t, std::string& base) {
    auto cps = code_points(base);
    const std::size_t n = cps.size();
    // A position past the end means the end, so short names are no error.
    const std::size_t at = std::min(t.position, n);
    if (t.kind == NameTransform::Kind::Insert) {
        // For "abcdef" and position 2, inserting from the start goes after "ab" and from the end
        // before "ef"; position 0 from the end appends.
        const std::size_t where = t.from_end ? n - at : at;
        base = from_code_points(cps, 0, where) + t.text + from_code_points(cps, where, n);
        return;
    }
    // From the end, the position counts the characters kept after the removed ones.
    const std::size_t end = t.from_end ? n - at : std::min(n, at + t.count);
    // For "abcdef", position 1 and count 2, the start form removes 1 to 3 and leaves "adef", the
    // end form removes 3 to 5 and leaves "abcf". From the end, a count larger than what is there
    // stops at 0, since the unsigned subtraction would wrap.
    const std::size_t begin = t.from_end ? (end > t.count ? end - t.count : 0) : at;
    base = from_code_points(cps, 0, begin) + from_code_points(cps, end, n);
}

void tidy_spaces(const NameTransform& t, std::string& base) {
    if (t.collapse) {
        std::string out;
        bool blank = false;
        for (char c : base) {
            // Bytes can be compared directly because a space or tab never occurs inside a longer
            // UTF-8 sequence. A single tab becomes a space too, not just runs of them.
            const bool is_blank = c == ' ' || c == '\t';
            if (is_blank && blank) continue;
            out += is_blank ? ' ' : c;
            blank = is_blank;
        }
        base = std::move(out);
    }
    if (t.trim) base = std::string(common::trim_blanks(base));
}

// Expects the part of the name before its first dot. Blanks around it and letter case do not
// matter, so "CON " counts, while "com0" and "com10" do not.
bool is_device_name(std::string_view stem) {
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    const std::string lower = common::ascii_lower(common::trim_blanks(stem));
    if (std::find(plain.begin(), plain.end(), lower) != plain.end()) return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
           lower[3] <= '9';
}

} // namespace

// The words must match exactly: "Upper" is unknown.
std::optional<LetterCase> letter_case_named(std::string_view word) {
    if (word == "keep") return LetterCase::Keep;
    if (word == "lower") return LetterCase::Lower;
    if (word == "upper") return LetterCase::Upper;
    if (word == "title") return LetterCase::Title;
    if (word == "sentence") return LetterCase::Sentence;
    return std::nullopt;
}

std::string apply_case(std::string_view text, LetterCase letter_case) {
    switch (letter_case) {
    case LetterCase::Keep:
        return std::string(text);
    case LetterCase::Lower:
        return common::lower_utf8(text);
    case LetterCase::Upper:
        return common::upper_utf8(text);
    case LetterCase::Title:
    case LetterCase::Sentence:
        break;
    }
    // Both branches below must keep the same rule, or a name would change its casing style once it
    // held an accented letter.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Most names are ASCII: the same rule without decoding them into code points.
        const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        std::string out(text);
        bool first_done = false;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The previous character may already have been recased, which does no harm because
            // starts_word looks only for separators. In sentence case "2024 hello WORLD" becomes
            // "2024 Hello world".
            const bool upper = letter_case == LetterCase::Title ? (i == 0 || starts_word(out[i - 1]))
                                                                : (!first_done && letter(out[i]));
            if (letter(out[i])) first_done = true;
            // ASCII capitals and small letters differ only in bit 0x20: clearing it makes 'a'
            // (0x61) into 'A' (0x41), setting it does the reverse.
            if (letter(out[i])) out[i] = static_cast<char>(upper ? (out[i] & ~0x20) : (out[i] | 0x20));
        }
        return out;
    }
    // Code points keep a letter such as "é" whole, where changing single bytes would break it.
    auto cps = code_points(text);
    bool first_done = false;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const bool upper = letter_case == LetterCase::Title ? (i == 0 || starts_word(cps[i - 1]))
                                                            : (!first_done && has_case(cps[i]));
        if (has_case(cps[i])) first_done = true;
        cps[i] = upper ? common::upper_letter(cps[i]) : common::lower_letter(cps[i]);
    }
    return from_code_points(cps, 0, cps.size());
}

TransformsRead read_transforms(const Json& list) {
    TransformsRead read;
    // Null stands for no transforms and is not an error; any other value that is not an array is.
    if (list.is_null()) return read;
    if (!list.is_array()) {
        read.error = "the transforms are not a list";
        return read;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        NameTransform t;
        if (const auto why = read_one(list[i], t)) {
            // Records are counted from 1 in the message.
            read.error = "transform " + std::to_string(i + 1) + " " + *why;
            // Dropping the records already read keeps a caller from applying half of a list.
            read.transforms.clear();
            return read;
        }
        read.transforms.push_back(std::move(t));
    }
    return read;
}

// Mends both parts in place: first the refused characters, then the end of the name, and last the
// device name, because that test needs the other changes already made.
void make_safe_name(std::string& base, std::string& ext, const std::string& with) {
    const auto mend = [&with](std::string& part) {
        std::string out;
        for (char c : part) {
            // The cast matters where char is signed: without it the bytes of "é" would be negative
            // and count as control characters.
            if (static_cast<unsigned char>(c) < 0x20 || WINDOWS_REFUSED.find(c) != std::string_view::npos)
                out += with;
            else
                out += c;
        }
        part = std::move(out);
    };
    mend(base);
    mend(ext);
    // Windows drops trailing dots and spaces, so "a." and "a" would be one file there.
    std::string& last = ext.empty() ? base : ext;
    std::size_t keep = last.size();
    while (keep > 0 && (last[keep - 1] == '.' || last[keep - 1] == ' '))
        --keep;
    if (keep < last.size()) {
        std::string tail;
        // Each trailing dot or space is replaced in turn, so "a.." becomes "a__" and stays
        // distinct from "a". With an empty replacement "_" is used, since cutting them off could
        // make two names one.
        for (std::size_t i = keep; i < last.size(); ++i)
            tail += with.empty() ? "_" : with;
        last = last.substr(0, keep) + tail;
    }
    const std::string whole = base + ext;
    // Windows goes by the part before the first dot, so "con.tar.gz" is a device name as well. The
    // search starts at 1 so that a leading dot does not leave an empty stem.
    const std::size_t stem_end = whole.find('.', 1);
    if (is_device_name(std::string_view(whole).substr(0, stem_end))) {
        // The text goes right behind the stem: "nul" with ".txt" becomes "nul_.txt", and "con.tar"
        // with ".gz" becomes "con_.tar.gz". Limiting it to the base's size keeps the insertion
        // within the base.
        const std::size_t at = std::min(stem_end == std::string::npos ? whole.size() : stem_end, base.size());
        base.insert(at, with.empty() ? "_" : with);
    }
}

void apply_transforms(const std::vector<NameTransform>& transforms, std::string& base, std::string& ext) {
    // Each step works on the result of the one before, so the order of the list matters, and a
    // step may leave the base empty.
    for (const auto& t : transforms) {
        switch (t.kind) {
        case NameTransform::Kind::Replace:
            // The expression is matched against the base alone, so "$" matches before the
            // extension.
            base = t.replacement.replace(base, *t.pattern, t.all);
            break;
        case NameTransform::Kind::Case:
            base = apply_case(base, t.name_case);
            ext = apply_case(ext, t.extension_case);
            break;
        case NameTransform::Kind::Remove:
        case NameTransform::Kind::Insert:
            remove_or_insert(t, base);
            break;
        case NameTransform::Kind::Spaces:
            tidy_spaces(t, base);
            break;
        case NameTransform::Kind::Safe:
            make_safe_name(base, ext, t.with);
            break;
        }
    }
}

Json replace_record(const std::string& find, const std::string& with, bool regex, bool ignore_case,
                    bool all) {
    // The keys must be the ones read_one looks up. An empty `find` can be built here but is
    // refused when the record is read.
    return Json{{"type", "replace"},          {"find", find}, {"with", with}, {"regex", regex},
                {"ignore_case", ignore_case}, {"all", all}};
}

Json case_record(std::string_view name_case, std::string_view extension_case) {
    // The words are not checked here; one that letter_case_named does not know fails at reading.
    return Json{
        {"type", "case"}, {"name", std::string(name_case)}, {"extension", std::string(extension_case)}};
}

} // namespace tessaly::renaming
