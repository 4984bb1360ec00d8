/*
 * Turns the JSON of one condition into an object that can test a file. read_common_leaf picks the
 * form by the member present, and a builder checks the values and returns either a leaf or a
 * reason in error. A leaf does not change once built, so it can serve file after file: what varies
 * comes through FileFacts, which reads facts on demand, and TestContext, which brings the current
 * moment and the destination. Besides the answer of test, a leaf can word its condition and what
 * it saw in the file. A fact that cannot be read makes test false.
 */
#include "back_function/rules/leaves.hpp"

#include <cmath>
#include <regex>

#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/common/text_case.hpp"
#include "back_function/desktop/rule_match.hpp"
#include "back_function/rules/literal_pattern.hpp"
#include "back_function/vips/sha256.hpp"

namespace tessaly::rules {
using config::Json;

namespace {

// Texts come out without their JSON quotes and other values as JSON writes them, so "5 MB" reads 5
// MB and the number 128 reads 128. Messages use it, and so do the text comparisons of media keys.
std::string json_words(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// A number and the rest of the text after it, white space around both dropped.
std::optional<std::pair<double, std::string>> number_and_unit(std::string_view text) {
    text = common::trim_blanks(text);
    std::size_t end = 0;
    // A sign counts only as the first character. The cast is needed because isdigit is undefined
    // for a negative char, which a byte of UTF-8 text can be.
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                 (end == 0 && (text[end] == '-' || text[end] == '+'))))
        ++end;
    // "1.5GB" stops the scan at 3 and gives 1.5 and "gb"; " 10 Days " gives 10 and "days". The
    // scan lets several dots through and leaves it to parse_decimal to judge the number.
    const auto number = common::parse_decimal(text.substr(0, end));
    if (!number) return std::nullopt;
    return std::pair{*number, common::ascii_lower(common::trim_blanks(text.substr(end)))};
}

// Searches the name or the whole path for a pattern. The constructor throws std::regex_error on a
// malformed pattern, so it must be built where that is caught, as pattern_leaf does.
class PatternLeaf : public Leaf {
public:
    PatternLeaf(bool whole_path, std::string pattern, bool ignore_case)
        : whole_path_(whole_path), pattern_(std::move(pattern)), ignore_case_(ignore_case) {
        auto flags = std::regex::ECMAScript | std::regex::optimize | std::regex_constants::__polynomial;
        if (ignore_case) flags |= std::regex::icase;
        // The automaton is walked one character at a time, never recursing over the subject,
        // so a long path costs time in proportion and no stack; back-references are refused.
        regex_ = std::regex(pattern_, flags); // also checks a literal pattern is valid
        literal_ = literal_pattern(pattern_, ignore_case);
    }
    bool test(FileFacts& file, const TestContext&) const override {
        // Both ways search rather than match the whole subject: "raft" holds for "draft.pdf", and
        // only anchors tie a pattern to the ends. The literal form, when there is one, spares
        // running the automaton.
        return literal_ ? literal_->search(subject(file)) : std::regex_search(subject(file), regex_);
    }
    std::string describe() const override {
        return std::string(whole_path_ ? "path" : "name") + " matches " + pattern_ +
               (ignore_case_ ? " (any letter case)" : "");
    }
    std::string seen(FileFacts& file, const TestContext&) const override {
        return std::string(whole_path_ ? "path is " : "name is ") + subject(file);
    }

private:
    const std::string& subject(FileFacts& file) const { return whole_path_ ? file.pattern_path() : file.name(); }
    bool whole_path_;
    std::string pattern_;
    bool ignore_case_;
    std::regex regex_;
    std::optional<LiteralPattern> literal_;
};

// Both ends belong to the range and a missing end is open: from 1 KB to 2 KB takes 1024 and 2048
// bytes but not 2049.
class SizeLeaf : public Leaf {
public:
    SizeLeaf(std::optional<double> min, std::optional<double> max, std::string words)
        : min_(min), max_(max), words_(std::move(words)) {}
    bool test(FileFacts& file, const TestContext&) const override {
        const auto size = file.size();
        if (!size) return false;
        // The limits are doubles because a typed size may have a fraction; a double holds whole
        // byte counts exactly up to 2^53.
        const double bytes = static_cast<double>(*size);
        return (!min_ || bytes >= *min_) && (!max_ || bytes <= *max_);
    }
    std::string describe() const override { return "size " + words_; }
    std::string seen(FileFacts& file, const TestContext&) const override {
        const auto size = file.size();
        return size ? "size is " + std::to_string(*size) + " bytes" : "size cannot be read";
    }

private:
    std::optional<double> min_, max_;
    std::string words_;
};

enum class DateKind { Created, Modified, Accessed, Media };

// The words are compared exactly, so "Created" is refused. They are the ones date_fields() offers.
std::optional<DateKind> read_date_kind(const std::string& word) {
    if (word == "created") return DateKind::Created;
    if (word == "modified") return DateKind::Modified;
    if (word == "accessed") return DateKind::Accessed;
    if (word == "media") return DateKind::Media;
    return std::nullopt;
}

// Asks for the one date the condition names, because each getter may cost a read and the media
// date opens the file's content.
std::optional<Clock::time_point> date_of(FileFacts& file, DateKind kind) {
    switch (kind) {
    case DateKind::Created: return file.created();
    case DateKind::Modified: return file.modified();
    case DateKind::Accessed: return file.accessed();
    case DateKind::Media: return file.media_date();
    }
    return std::nullopt;
}

std::string local_text(Clock::time_point when) {
    const auto local = platform::to_local_time(std::chrono::time_point_cast<Clock::duration>(when));
    return local ? desktop::date_text(*local) : "an unreadable date";
}

class DateLeaf : public Leaf {
public:
    // Holds when the date lies in [from, until); either end may be open. `inside` false turns it round.
    struct Window {
        std::optional<Clock::duration> last;          // within the last ...
        std::optional<Clock::time_point> from, until; // between two dates
    };
    DateLeaf(DateKind kind, std::string word, Window window, bool inside, std::string words)
        : kind_(kind), word_(std::move(word)), window_(window), inside_(inside), words_(std::move(words)) {}
    bool test(FileFacts& file, const TestContext& context) const override {
        const auto when = date_of(file, kind_);
        // This comes before the inside test, so a file without a readable date fails "not within
        // the last" as well, instead of passing because it lies outside the window.
        if (!when) return false;
        bool in = true;
        // The window is counted back from the context's moment at each test, not from when the
        // leaf was built. With 7 days and a now of 10 June 12:00, a date must be later than 3 June
        // 12:00. There is no upper limit, so a date in the future is inside too.
        if (window_.last) in = *when > context.now - *window_.last;
        if (window_.from) in = in && *when >= *window_.from;
        if (window_.until) in = in && *when < *window_.until;
        // For "not within the last" inside_ is false, so a date out of the window gives false ==
        // false and the condition holds.
        return in == inside_;
    }
    std::string describe() const override { return word_ + " " + words_; }
    std::string seen(FileFacts& file, const TestContext&) const override {
        const auto when = date_of(file, kind_);
        return when ? word_ + " " + local_text(*when) : word_ + " date cannot be read";
    }

private:
    DateKind kind_;
    std::string word_;
    Window window_;
    bool inside_;
    std::string words_;
};

// A period must be a text with a unit: the JSON number 7 and the text "7" are both refused, as is
// a negative amount. Zero is allowed.
std::optional<Clock::duration> read_period(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto parts = number_and_unit(value.get<std::string>());
    if (!parts || parts->first < 0) return std::nullopt;
    static const std::pair<const char*, double> UNITS[] = {
        {"minute", 60}, {"minutes", 60}, {"hour", 3600},     {"hours", 3600},
        {"day", 86400}, {"days", 86400}, {"week", 604800}, {"weeks", 604800}};
    // Fractions survive because the product is taken in double seconds before the cast: "1.5
    // hours" is 1.5 * 3600 = 5400 seconds.
    for (const auto& [unit, seconds] : UNITS)
        if (parts->second == unit)
            return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(parts->first * seconds));
    return std::nullopt;
}

// The moment a typed date starts and the one after it ends: a day given alone spans the whole day.
std::optional<std::pair<Clock::time_point, Clock::time_point>> read_date_span(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto typed = desktop::read_typed_date(value.get<std::string>());
    if (!typed) return std::nullopt;
    const auto start = platform::from_local_time(typed->local);
    if (!start) return std::nullopt;
    // The span follows how precisely the date was typed: three fields add 24 hours, five add a
    // minute, otherwise one second is added. So 2024-03-05 14:30 starts at 14:30:00 and ends at
    // 14:31:00.
    Clock::duration span = std::chrono::seconds(1);
    if (typed->fields == 3) span = std::chrono::hours(24);
    if (typed->fields == 5) span = std::chrono::minutes(1);
    return std::pair{*start, *start + span};
}

// Compares content types in lower case on both sides, the pattern being lowered once here and the
// file's type at each test.
class ContentTypeLeaf : public Leaf {
public:
    explicit ContentTypeLeaf(std::string pattern) : pattern_(common::ascii_lower(pattern)) {}
    bool test(FileFacts& file, const TestContext&) const override {
        const auto& type = file.content_type();
        if (!type) return false;
        const std::string have = common::ascii_lower(*type);
        if (pattern_.ends_with("/*")) return have.starts_with(pattern_.substr(0, pattern_.size() - 1));
        return have == pattern_;
    }
    std::string describe() const override { return "content type is " + pattern_; }
    std::string seen(FileFacts& file, const TestContext&) const override {
        const auto& type = file.content_type();
        return type ? "content type is " + *type : "content type cannot be told";
    }

private:
    std::string pattern_;
};

// Looks for a twin of the file in the destination. It keeps no state, so seen walks the folder
// again after test and hashes the candidates again; the file's own hash is kept by FileFacts.
class DuplicateLeaf : public Leaf {
public:
    bool test(FileFacts& file, const TestContext& context) const override {
        return !twin(file, context).empty();
    }
    std::string describe() const override { return "is a duplicate of a file already in the destination"; }
    std::string seen(FileFacts& file, const TestContext& context) const override {
        if (context.destination.empty()) return "the rule has no destination";
        const std::string found = twin(file, context);
        return found.empty() ? "no file of the same size and content in " + context.destination
                             : "same size and SHA-256 as " + found;
    }

private:
    // The first file directly in the destination with the same size and content.
    static std::string twin(FileFacts& file, const TestContext& context) {
        if (context.destination.empty()) return {};
        const auto size = file.size();
        if (!size) return {};
        std::error_code ec;
        const std::filesystem::path folder(context.destination);
        // With the error code, a destination that is missing or cannot be listed ends the loop
        // instead of throwing, and the answer is then no twin. Subfolders are not entered.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // Each entry has its own error code, so one that cannot be examined is skipped and
            // does not end the walk through ec.
            std::error_code entry_ec;
            if (!it->is_regular_file(entry_ec) || it->file_size(entry_ec) != *size || entry_ec) continue;
            // A file that already lies in the destination would otherwise be found as its own
            // duplicate. A hard link to it is passed over for the same reason.
            if (std::filesystem::equivalent(it->path(), file.path(), entry_ec)) continue;
            // The hash is asked for only once a candidate of equal size turns up, so a destination
            // without one costs no reading of content. If the file's own content cannot be read,
            // no later candidate could match either, and the search stops.
            const auto& own = file.sha256();
            if (!own) return {};
            try {
                if (vips::sha256_file(it->path()) == own) return common::to_utf8(it->path().filename());
            } catch (const std::exception&) {
                // An unreadable candidate is no twin.
            }
        }
        return {};
    }
};

enum class KeyOp { Equals, NotEquals, Contains, Greater, Less };

// Compares a value of the file's property record with the one in the condition, as numbers when
// both sides read as numbers and as texts otherwise, or as texts from the start when as_text is
// set.
class MediaKeyLeaf : public Leaf {
public:
    MediaKeyLeaf(std::string key, KeyOp op, std::string op_word, Json value, bool as_text)
        : key_(std::move(key)), op_(op), op_word_(std::move(op_word)), value_(std::move(value)), as_text_(as_text) {}
    bool test(FileFacts& file, const TestContext&) const override {
        const Json& have = file.media_value(key_);
        // A missing value fails every operator, "not equals" included.
        if (have.is_null()) return false;
        const std::string left_text = json_words(have), right_text = json_words(value_);
        // The choice changes results: 96 against 128 is not greater as a number, but the text "96"
        // sorts after "128". Likewise 5 equals "5.0" as numbers and differs from it as text.
        if (!as_text_) {
            const auto left = have.is_number() ? std::optional<double>(have.get<double>())
                                               : common::parse_decimal(left_text);
            const auto right = common::parse_decimal(right_text);
            if (left && right) {
                switch (op_) {
                case KeyOp::Equals: return *left == *right;
                case KeyOp::NotEquals: return *left != *right;
                case KeyOp::Greater: return *left > *right;
                case KeyOp::Less: return *left < *right;
                // Containing has no numeric meaning, so it leaves this switch for the text search
                // below, where 1280 contains 128.
                case KeyOp::Contains: break;
                }
            }
        }
        switch (op_) {
        case KeyOp::Equals: return left_text == right_text;
        case KeyOp::NotEquals: return left_text != right_text;
        case KeyOp::Contains: return left_text.find(right_text) != std::string::npos;
        // Reached without as_text when a side is not a number; the order of such texts would mean
        // little, so the condition fails unless text order was asked for.
        case KeyOp::Greater: return as_text_ && left_text > right_text;
        case KeyOp::Less: return as_text_ && left_text < right_text;
        }
        return false;
    }
    std::string describe() const override { return key_ + " " + op_word_ + " " + json_words(value_); }
    std::string seen(FileFacts& file, const TestContext&) const override {
        const Json& have = file.media_value(key_);
        return have.is_null() ? key_ + " has no value" : key_ + " is " + json_words(have);
    }

private:
    std::string key_;
    KeyOp op_;
    std::string op_word_;
    Json value_;
    bool as_text_;
};

// The caller has already found the member, which is why it is read here without a check for its
// presence.
std::unique_ptr<Leaf> pattern_leaf(const Json& leaf, bool whole_path, std::string& error) {
    const Json& pattern = leaf[whole_path ? "path_matches" : "name_matches"];
    if (!pattern.is_string()) {
        error = "the pattern must be a text";
        return nullptr;
    }
    // Only a JSON true turns case off; a missing member or another type, such as the text "true",
    // leaves the pattern case-sensitive.
    const auto ignore = leaf.find("ignore_case");
    try {
        return std::make_unique<PatternLeaf>(whole_path, pattern.get<std::string>(),
                                             ignore != leaf.end() && ignore->is_boolean() && ignore->get<bool>());
    } catch (const std::regex_error& e) {
        error = "the pattern " + pattern.get<std::string>() + " is not a valid regular expression (" + e.what() + ")";
        return nullptr;
    }
}

std::unique_ptr<Leaf> size_leaf(const Json& range, std::string& error) {
    if (!range.is_object()) {
        error = "a size range is an object with \"min\", \"max\" or both";
        return nullptr;
    }
    std::optional<double> ends[2];
    std::string words;
    const char* keys[2] = {"min", "max"};
    for (int i = 0; i < 2; ++i) {
        const auto it = range.find(keys[i]);
        // A null end counts as not given, so {"min": "1 MB", "max": null} is a range open at the
        // top.
        if (it == range.end() || it->is_null()) continue;
        ends[i] = read_size(*it);
        if (!ends[i]) {
            error = "the size " + json_words(*it) + " is not a number of B, KB, MB or GB";
            return nullptr;
        }
        // The ends are worded as they were typed, not as bytes: "at least 1 MB and at most 5 MB".
        words += std::string(words.empty() ? "" : " and ") + (i == 0 ? "at least " : "at most ") + json_words(*it);
    }
    // Without this a range with no ends would hold for every file whose size can be read.
    if (!ends[0] && !ends[1]) {
        error = "a size range needs \"min\", \"max\" or both";
        return nullptr;
    }
    // Equal ends pass and ask for one exact size.
    if (ends[0] && ends[1] && *ends[0] > *ends[1]) {
        error = "the smallest size is larger than the largest";
        return nullptr;
    }
    return std::make_unique<SizeLeaf>(ends[0], ends[1], words);
}

std::unique_ptr<Leaf> date_leaf(const Json& leaf, std::string& error) {
    const Json& word = leaf["date"];
    const auto kind = word.is_string() ? read_date_kind(word.get<std::string>()) : std::nullopt;
    if (!kind) {
        error = "\"date\" is one of created, modified, accessed, media";
        return nullptr;
    }
    DateLeaf::Window window;
    // The first of these keys found decides, so "within_last" wins over "not_within_last", and
    // "between" is not looked at when either is present.
    for (const char* key : {"within_last", "not_within_last"}) {
        const auto it = leaf.find(key);
        if (it == leaf.end()) continue;
        window.last = read_period(*it);
        if (!window.last) {
            error = "the period " + json_words(*it) + " is not a number of minutes, hours, days or weeks";
            return nullptr;
        }
        const bool inside = std::string_view(key) == "within_last";
        return std::make_unique<DateLeaf>(*kind, word.get<std::string>(), window, inside,
                                          std::string(inside ? "within the last " : "not within the last ") +
                                              json_words(*it));
    }
    const auto between = leaf.find("between");
    if (between == leaf.end() || !between->is_array() || between->size() != 2) {
        error = "a date condition needs \"within_last\", \"not_within_last\" or \"between\" of two dates";
        return nullptr;
    }
    const auto from = read_date_span((*between)[0]);
    const auto until = read_date_span((*between)[1]);
    if (!from || !until) {
        error = "the dates must read as YYYY-MM-DD, optionally with HH:MM or HH:MM:SS";
        return nullptr;
    }
    if (from->first > until->second) {
        error = "the first date is after the second";
        return nullptr;
    }
    // The window runs from the start of the first date to the end of the second, so the last day
    // counts in full: 2024-03-01 to 2024-03-03 gives 1 March 00:00 up to, but not including, 4
    // March 00:00.
    window.from = from->first;
    window.until = until->second;
    return std::make_unique<DateLeaf>(*kind, word.get<std::string>(), window, true,
                                      "between " + json_words((*between)[0]) + " and " + json_words((*between)[1]));
}

std::unique_ptr<Leaf> media_key_leaf(const Json& leaf, std::string& error) {
    const Json& key = leaf["media_key"];
    const auto op = leaf.find("operator");
    const auto value = leaf.find("value");
    // The value only has to be present, as its type is free: numbers and texts are both compared
    // later. The operator is known to be a text after this, which the get_ref below relies on.
    if (!key.is_string() || op == leaf.end() || !op->is_string() || value == leaf.end()) {
        error = "a media key condition needs \"media_key\", \"operator\" and \"value\"";
        return nullptr;
    }
    static const std::pair<const char*, KeyOp> OPS[] = {{"equals", KeyOp::Equals},
                                                        {"not equals", KeyOp::NotEquals},
                                                        {"contains", KeyOp::Contains},
                                                        {"greater than", KeyOp::Greater},
                                                        {"less than", KeyOp::Less}};
    for (const auto& [word, kind] : OPS)
        if (op->get_ref<const std::string&>() == word) {
            const auto as = leaf.find("as");
            // Only the exact word "text" selects text comparison; anything else in "as" is ignored
            // and numbers are tried first.
            const bool as_text = as != leaf.end() && as->is_string() && as->get<std::string>() == "text";
            return std::make_unique<MediaKeyLeaf>(key.get<std::string>(), kind, word, *value, as_text);
        }
    error = "the operator " + op->get<std::string>() +
            " is not one of equals, not equals, contains, greater than, less than";
    return nullptr;
}

} // namespace

// The result is in bytes: "5 MB" is 5 * 1048576 = 5242880. A text without a unit counts as bytes,
// so "300" and the number 300 agree. Negative sizes and unknown units give nothing.
std::optional<double> read_size(const Json& value) {
    if (value.is_number()) return value.get<double>() >= 0 ? std::optional(value.get<double>()) : std::nullopt;
    if (!value.is_string()) return std::nullopt;
    const auto parts = number_and_unit(value.get<std::string>());
    if (!parts || parts->first < 0) return std::nullopt;
    static const std::pair<const char*, double> UNITS[] = {
        {"", 1}, {"b", 1}, {"kb", 1024.0}, {"mb", 1048576.0}, {"gb", 1073741824.0}};
    for (const auto& [unit, factor] : UNITS)
        if (parts->second == unit) return parts->first * factor;
    return std::nullopt;
}

// The first member found in this order decides and the other kinds' members are ignored. The
// builders get the whole object because they read neighbours such as "ignore_case" or "operator";
// a size needs only its range.
std::unique_ptr<Leaf> read_common_leaf(const Json& leaf, std::string& error) {
    if (leaf.contains("name_matches")) return pattern_leaf(leaf, false, error);
    if (leaf.contains("path_matches")) return pattern_leaf(leaf, true, error);
    if (leaf.contains("size")) return size_leaf(leaf["size"], error);
    if (leaf.contains("date")) return date_leaf(leaf, error);
    if (leaf.contains("content_type")) {
        const Json& type = leaf["content_type"];
        if (type.is_string() && !type.get_ref<const std::string&>().empty())
            return std::make_unique<ContentTypeLeaf>(type.get<std::string>());
        error = "the content type is a text such as image/* or application/pdf";
        return nullptr;
    }
    if (leaf.contains("duplicate_in_destination")) return std::make_unique<DuplicateLeaf>();
    if (leaf.contains("media_key")) return media_key_leaf(leaf, error);
    // error is left untouched here, which is how a caller tells an object of another form from a
    // faulty one.
    return nullptr;
}

} // namespace tessaly::rules
