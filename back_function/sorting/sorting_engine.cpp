/*
 * Lists folders, tests files against sorting criteria, moves files and creates folder trees.
 * open_folder supplies path texts, criterion_met judges one of them with its record, and move_into
 * carries out a single move without replacing anything. Folder_create_function works through
 * (name, base path) pairs and reports on each. StartSorting ties a run together by passing the
 * plan from plan_sorting to run_sorting_plan. Failures come back as false, an empty result or a
 * result entry, so one bad file or pair does not end the work on the others.
 */
#include "back_function/sorting/sorting_engine.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "back_function/common/console.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/sorting/folder_structure.hpp"
#include "back_function/sorting/sorting_fields.hpp"
#include "back_function/sorting/sorting_plan.hpp"

namespace tessaly::sorting {
namespace fs = std::filesystem;
using config::Json;

namespace {

// The preferred separator is a wide character on Windows, hence the cast; there both "/" and "\"
// count as separators, elsewhere the two tests are the same.
constexpr char SEPARATOR = static_cast<char>(fs::path::preferred_separator);

bool is_separator(char c) {
    return c == '/' || c == SEPARATOR;
}

// Gives the whole text when it has no separator and an empty text when it ends in one.
std::string last_component(const std::string& path) {
    std::size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    return path.substr(cut);
}

// Appends a folder's own files first, then those of each subfolder, depth-first. The names are
// gathered locally and added only once the folder has been read to its end, so a failure halfway
// adds none of them.
bool walk(const std::string& folder, std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(common::to_path(folder), ec);
    if (ec) return false;
    std::vector<std::string> files, subfolders;
    // Joining an empty name yields the folder with exactly one separator at its end, ready for
    // each file name.
    const std::string prefix = join_path(folder, "");
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false; // a folder that cannot be read is skipped whole
        const auto& entry = *it;
        std::string path = prefix;
        path += common::to_utf8(entry.path().filename());
        std::error_code type_ec;
        // An entry whose type cannot be read answers false here and is listed as a file.
        if (entry.is_directory(type_ec)) {
            // A link to a folder is neither a file nor walked into.
            if (!entry.is_symlink(type_ec)) subfolders.push_back(path);
            continue;
        }
        files.push_back(path);
    }
    // A failing increment turns the iterator into the end iterator, so the loop can finish with an
    // error that its own check never sees.
    if (ec) return false;
    out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    // The result is ignored on purpose of the walk: an unreadable subfolder is left out while its
    // siblings are still listed.
    for (const auto& sub : subfolders)
        walk(sub, out);
    return true;
}

// A decimal number, from a JSON number or from a text that reads as one.
std::optional<double> as_number(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    return common::parse_decimal(v.get_ref<const std::string&>());
}

// The members stand from year to day because the defaulted comparison goes through them in that
// order, which makes it chronological.
struct Date {
    int year, month, day;
    auto operator<=>(const Date&) const = default;
};

// One or two digits: 1 to 9, or 01 up to `max`.
std::optional<int> read_part(std::string_view s, int max) {
    if (s.empty() || s.size() > 2) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // "7" and "07" both give 7, while "0", "00" and "007" are refused.
    const int v = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    if (v < 1 || v > max) return std::nullopt;
    return v;
}

// "%d-%m-%Y": day and month with or without a leading zero, the year in exactly four digits; the date must
// exist.
std::optional<Date> parse_date(std::string_view text) {
    const auto first = text.find('-');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find('-', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto day = read_part(text.substr(0, first), 31);
    const auto month = read_part(text.substr(first + 1, second - first - 1), 12);
    const auto year_text = text.substr(second + 1);
    if (!day || !month || year_text.size() != 4) return std::nullopt;
    int year = 0;
    for (char c : year_text) {
        if (c < '0' || c > '9') return std::nullopt;
        year = year * 10 + (c - '0');
    }
    if (year < 1) return std::nullopt;
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 29-02-2024 and 29-02-2000 exist; 29-02-1900 does not, as 1900 divides by 100 but not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = *month == 2 && leap ? 29 : DAYS[*month - 1];
    if (*day > last) return std::nullopt;
    return Date{year, *month, *day};
}

// Equality is exact, for decimals too, and an operator not listed here is never met.
template <class T> bool compare(const std::string& op, const T& left, const T& right) {
    if (op == "greater than") return left > right;
    if (op == "less than") return left < right;
    if (op == "equals") return left == right;
    return false;
}

// The record's value for a field, or null when the file has no record or the record no value.
const Json* record_value(const Record* record, const std::string& field) {
    if (!record || !record->is_object()) return nullptr;
    const auto it = record->find(field);
    if (it == record->end() || it->is_null()) return nullptr;
    return &*it;
}

// Tests the file's present size on disk, not the size text of its record. `value` is a pair of
// number and unit, and a file whose size cannot be read meets nothing.
bool size_met(const std::string& op, const Json& value, const std::string& path) {
    if (!value.is_array() || value.size() != 2 || !value[1].is_string()) return false;
    const auto number = as_number(value[0]);
    if (!number) return false;
    const std::string unit = [&] {
        std::string u = value[1].get<std::string>();
        for (char& c : u)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return u;
    }();
    // The unit was put in capitals above, so [1.5, "mb"] gives a limit of 1.5 * 1048576 = 1572864
    // bytes. A unit not listed counts as bytes.
    const double factor = unit == "B"    ? 1.0
                          : unit == "KB" ? 1024.0
                          : unit == "MB" ? 1048576.0
                          : unit == "GB" ? 1073741824.0
                                         : 1.0;
    std::error_code ec;
    const auto size = fs::file_size(common::to_path(path), ec);
    if (ec) return false;
    const double limit = *number * factor;
    const double bytes = static_cast<double>(size);
    if (op == "greater than") return bytes > limit;
    if (op == "less than") return bytes < limit;
    // "equals" ends here as well: a size can only be above or below a limit.
    return false;
}

} // namespace

// Adds a separator only where one is needed: an empty base gives the bare name, and a base already
// ending in a separator gets no second one.
std::string join_path(const std::string& base, const std::string& name) {
    if (base.empty() || is_separator(base.back())) return base + name;
    return base + SEPARATOR + name;
}

// Nothing is returned only for an absent or empty folder name. A folder that cannot be read gives
// an empty list, and an exception midway keeps the files gathered before it.
std::optional<std::vector<std::string>> open_folder(const std::optional<std::string>& folder) {
    if (!folder || folder->empty()) return std::nullopt;
    std::vector<std::string> files;
    try {
        walk(*folder, files);
    } catch (...) {
    }
    return files;
}

// Tells whether one file meets one criterion. Extension, Name and Size are settled first from the
// path and the disk, so they work without a record; every other field needs a non-null value in
// the record. A malformed criterion, an unsuitable operator or a value of the wrong shape counts
// as not met.
bool criterion_met(const Json& criterion, const std::string& listed_path, const Record* record) {
    try {
        if (!criterion.is_object()) return false;
        const auto field_it = criterion.find("field");
        const auto op_it = criterion.find("operator");
        const auto value_it = criterion.find("value");
        if (field_it == criterion.end() || op_it == criterion.end() || value_it == criterion.end())
            return false;
        if (!field_it->is_string() || !op_it->is_string()) return false;
        const std::string& field = field_it->get_ref<const std::string&>();
        const std::string& op = op_it->get_ref<const std::string&>();
        const Json& value = *value_it;

        if (field == "Extension") {
            if (op != "equals" || !value.is_string()) return false;
            // ASCII letter case is ignored for extensions, whereas names below must match exactly.
            const auto extension = common::split_name(last_component(listed_path)).second;
            return common::ascii_lower(extension) == common::ascii_lower(value.get<std::string>());
        }
        if (field == "Name") {
            if (!value.is_string()) return false;
            const std::string name = last_component(listed_path);
            // An empty text is contained in, starts and ends every name, so those three operators
            // then hold for any file.
            const std::string& v = value.get_ref<const std::string&>();
            if (op == "equals") return name == v;
            if (op == "contains") return name.find(v) != std::string::npos;
            if (op == "starts with") return name.starts_with(v);
            if (op == "ends with") return name.ends_with(v);
            return false;
        }
        if (field == "Size") return size_met(op, value, listed_path);

        if (field_class(field) == FieldClass::Text) {
            const Json* have = record_value(record, field);
            if (!have || op != "equals" || !have->is_string() || !value.is_string()) return false;
            return have->get_ref<const std::string&>() == value.get_ref<const std::string&>();
        }
        if (field_class(field) == FieldClass::Number) {
            const Json* have = record_value(record, field);
            if (!have) return false;
            if (op == "contains") {
                if (!offers_contains(field) || !value.is_string()) return false;
                // Searches the number as it is written, so 320.0 contains "20"; the other
                // operators compare by value.
                return value_text(*have).find(value.get_ref<const std::string&>()) != std::string::npos;
            }
            const auto left = as_number(*have);
            const auto right = as_number(value);
            if (!left || !right) return false;
            return compare(op, *left, *right);
        }
        if (field_class(field) == FieldClass::Date) {
            const Json* have = record_value(record, field);
            if (!have || !have->is_string()) return false;
            // The value is three texts in the order day, month, year. ["5", "3", "2024"] becomes
            // "5-3-2024", which equals a record's "05-03-2024" once both are parsed.
            if (!value.is_array() || value.size() != 3) return false;
            std::string joined;
            for (std::size_t i = 0; i < 3; ++i) {
                if (!value[i].is_string()) return false;
                if (i > 0) joined += '-';
                joined += value[i].get<std::string>();
            }
            const std::string& text = have->get_ref<const std::string&>();
            // Anything after the first blank, such as a time of day, is dropped; without a blank
            // the whole text is taken.
            const auto left = parse_date(std::string_view(text).substr(0, text.find(' ')));
            const auto right = parse_date(joined);
            if (!left || !right) return false;
            return compare(op, *left, *right);
        }
        return false;
    } catch (...) {
        return false;
    }
}

// Moves a file under its own name into `destination`. `target` receives the intended path before
// anything is tried, so it is set even when the move does not happen. `error` is written only when
// the move itself fails or an exception is caught, not when the check beforehand finds the name in
// use.
MoveResult move_into(const std::string& file_path, const std::string& destination, std::string* target,
                     std::error_code* error) {
    try {
        const std::string to_text = destination + "/" + last_component(file_path);
        if (target) *target = to_text;
        const fs::path from = common::to_path(file_path);
        const fs::path to = common::to_path(to_text);
        std::error_code ec;
        // The link itself is examined rather than what it points to, so a dangling link also
        // counts as occupying the name.
        if (fs::exists(fs::symlink_status(to, ec))) {
            // Never replace; a file already in its destination is its own target.
            std::error_code same_ec;
            return fs::equivalent(from, to, same_ec) ? MoveResult::AlreadyThere : MoveResult::NameTaken;
        }
        ec = common::move_file(from, to);
        if (!ec) return MoveResult::Moved;
        if (error) *error = ec;
        // The name can become occupied after the check above; that is reported like a name found
        // taken at the start.
        return ec == std::errc::file_exists ? MoveResult::NameTaken : MoveResult::Failed;
    } catch (const std::exception&) {
        if (error) *error = std::make_error_code(std::errc::invalid_argument);
        return MoveResult::Failed;
    }
}

// True only for an actual move: a file already in place gives false, as does a taken name.
bool moveFiles(const std::string& file_path, const std::string& destination) {
    return move_into(file_path, destination) == MoveResult::Moved;
}

bool is_traversal_name(const std::string& name) {
    if (name.find('\0') != std::string::npos) return true;
    const fs::path p = common::to_path(name);
    // Joining a rooted name to a base with the path operator would discard the base, so "/x" is
    // refused.
    if (p.has_root_name() || p.has_root_directory()) return true;
    // Whole components are compared, so "a/../b" is refused while "a..b" passes.
    for (const auto& part : p)
        if (part == "..") return true;
    return false;
}

// Creates a folder for each pair and returns one result per pair, in the same order, with its
// name, path, success and message. A pair that fails does not stop those after it. Anything other
// than an array gives an empty list.
Json Folder_create_function(const Json& pairs, FolderCreateOptions options) {
    Json results = Json::array();
    const auto add = [&](Json name, Json path, bool ok, std::string msg) {
        // Printing comes first because the message is moved into the result below.
        if (options.verbose) common::print_line(msg);
        results.push_back(
            Json{{"name", std::move(name)}, {"path", std::move(path)}, {"ok", ok}, {"msg", std::move(msg)}});
    };
    if (!pairs.is_array()) return results;
    std::size_t ind = 0;
    for (const auto& item : pairs) {
        // Counts from 0 and includes refused items, so a message names the item's place in the
        // input.
        const std::string index = std::to_string(ind++);
        if (!item.is_array() || item.size() != 2) {
            add(nullptr, nullptr, false, "Item " + index + " is not a tuple/list of (name, base_path)");
            continue;
        }
        const Json& name = item[0];
        const Json& base = item[1];
        if (!name.is_string() || common::trim_blanks(name.get_ref<const std::string&>()).empty()) {
            add(name, base, false, "Item " + index + " has invalid name");
            continue;
        }
        if (!base.is_string()) {
            add(name, base, false, "Item " + index + " has invalid base path");
            continue;
        }
        const std::string& name_text = name.get_ref<const std::string&>();
        const std::string& base_text = base.get_ref<const std::string&>();

        fs::path full;
        try {
            std::string expanded = base_text.empty() ? std::string(".") : base_text;
            // Only "~" alone or followed by a separator stands for the home folder; a name such as
            // "~abc" is kept as it is. Without a home variable the text also stays unchanged.
            if (expanded[0] == '~' && (expanded.size() == 1 || is_separator(expanded[1]))) {
                const char* home = std::getenv("HOME");
                if (!home || !*home) home = std::getenv("USERPROFILE");
                if (home && *home) expanded = std::string(home) + expanded.substr(1);
            }
            // Resolves links in the part of the base that exists and keeps the rest, so the base
            // itself need not exist yet.
            const fs::path resolved = fs::weakly_canonical(fs::absolute(common::to_path(expanded)));
            full = resolved / common::to_path(name_text);
        } catch (const fs::filesystem_error& e) {
            add(name, base_text, false,
                std::string("Path resolution error: ") + e.code().message() + ": '" + base_text + "'");
            continue;
        } catch (const std::exception& e) {
            add(name, base_text, false, std::string("Path resolution error: ") + e.what());
            continue;
        }
        const std::string full_text = common::to_utf8(full);
        // The joined path has been built only to be reported; the refusal comes before the disk is
        // looked at for it or changed.
        if (is_traversal_name(name_text)) {
            add(name, full_text, false, "Path traversal detected");
            continue;
        }
        // A dry run ends before the check for an existing entry, so it reports success even where
        // a file already has that name.
        if (options.dry_run) {
            add(name, full_text, true, "Dry run: directory not created");
            continue;
        }
        std::error_code ec;
        const auto status = fs::status(full, ec);
        if (fs::exists(status)) {
            // An existing folder is a success only with exist_ok; an existing file is an error
            // either way.
            if (options.exist_ok && fs::is_directory(status))
                add(name, full_text, true, "Directory created successfully");
            else
                add(name, full_text, false, "Error creating directory: File exists: '" + full_text + "'");
            continue;
        }
        // The status query may have left an error behind for a path that simply does not exist.
        ec.clear();
        fs::create_directories(full, ec);
        if (ec || !fs::is_directory(full)) {
            // Without an error but with no folder there either, a code is supplied so that the
            // message can state a cause.
            if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
            add(name, full_text, false,
                "Error creating directory: " + ec.message() + ": '" + full_text + "'");
            continue;
        }
        add(name, full_text, true, "Directory created successfully");
    }
    return results;
}

// Three moved files, one taken name and no failure give "3 moved, 1 left in place (name taken), 0
// failed".
std::string summary_line(const SortSummary& summary) {
    return std::to_string(summary.moved) + " moved, " + std::to_string(summary.name_taken) +
           " left in place (name taken), " + std::to_string(summary.failed) + " failed";
}

// The same options go to both steps, so the plan and its execution follow one set of choices.
SortSummary StartSorting(const Json& folder_structure, const std::optional<std::string>& source_folder,
                         const Json& groups, const std::vector<Record>& fileDicts,
                         const SortOptions& options) {
    return run_sorting_plan(plan_sorting(folder_structure, source_folder, groups, fileDicts, options),
                            options);
}

} // namespace tessaly::sorting
