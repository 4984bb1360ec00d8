#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/renaming/file_facts.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::runs {
class RunRecorder;
}

namespace tessaly::renaming {

using RenameFile =
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Receives one report line; absent means the lines go to standard output.
using LogCallback = std::function<void(const std::string&)>;

// What happened (or, in a dry run, would happen) to one file of a run.
struct RenameOutcome {
    enum class Kind { Renamed, Unchanged, MissingData, UnsupportedFormat, EmptyName, HiddenName, Failed };
    std::string file; // the name the file had when the run started
    Kind kind = Kind::Unchanged;
    std::string
        new_name; // Renamed: the name given, or that a real run would give; HiddenName: the name refused
    // MissingData: the field's data type; UnsupportedFormat: "format '%s' is not supported" with
    // the refused directive; HiddenName: why the name was refused; Failed: the error text.
    std::string detail;
    // Renamed: why the name differs from the one the template gave ("'a.jpg' is also wanted by
    // 'b.jpg'", "'a.jpg' is taken by a file that is not renamed"); empty when it does not.
    std::string clash;
};

struct RenameSummary {
    bool directory_found = true;
    bool stopped = false; // the stop token ended the run between two files
    int renamed = 0;
    int failed = 0;
    int refused = 0;                     // files whose new name would have hidden them or is too long
    int clashes = 0;                     // files that could not have the name their template gave
    std::string chain_error;             // the transforms or the order did not read: nothing was done
    std::vector<RenameOutcome> outcomes; // files that reached the template, in listing order
};

struct RenameOptions {
    std::optional<std::string> target_extension; // ".jpg", or "All"/absent for every type
    bool dry_run = false;                        // report the names a run would give, rename nothing
    std::stop_token stop;                        // checked before each file
    runs::RunRecorder* recorder = nullptr;       // where each rename is recorded; null: nowhere
    config::Json transforms{};                   // the steps after the template (name_transforms.hpp)
    std::string order{};         // the files' order, which numbers counters (rename_order.hpp)
    FactsCache* facts = nullptr; // facts kept between runs (previews); null: read afresh
    RenameFile rename_file{};    // tests put a failing rename in; empty: the platform's
};

// Renames every file directly inside `directory` by the template `rules` (a list of field
// records), reporting each decision through `log_callback`. Failures outside the guarded
// steps (the folder cannot be listed, a fallback date cannot be read) are thrown to the caller.
void rename_files_from_template(const std::string& directory, const config::Json& rules,
                                const LogCallback& log_callback = {},
                                const std::optional<std::string>& target_extension = std::nullopt);

// The same run with a dry-run mode, a stop token, the transforms and the order; returns what was
// done to each file. The names are planned for the whole batch before any file is renamed, so
// clashes are known first and chains and cycles of renames never fail on their order.
RenameSummary run_template_renaming(const std::string& directory, const config::Json& rules,
                                    const LogCallback& log_callback, const RenameOptions& options);

using platform::CalendarTime;

// The local date and time of a file: IFD0 DateTime, the media "date" tag, the modification
// time, or now, the first that yields a date. Never fails. Dates read from tags have no zone.
CalendarTime get_universal_date_obj(const std::string& filepath);

// The text of the EXIF tag called `key_name` (any letter case) in IFD0 or the Exif directory,
// the latter winning; absent when the file has no such tag or no readable EXIF block.
std::optional<std::string> get_metadata_value_by_key(const std::string& filepath,
                                                     const std::string& key_name);

// `name` without the nine characters \ / * ? : " < > | and without white space at both ends.
std::string disintegrate_symbols(std::string_view name);

// Formats `date` with the strftime directives of common::format_date_time (with the E and O
// modifiers); absent when the format holds any other directive, a flag, a width or a final "%",
// whose text then goes to `refused`. An empty format means "%Y-%m-%d".
std::optional<std::string> format_date(const CalendarTime& date, std::string_view format,
                                       std::string* refused = nullptr);

// The "Size" field's text: "1.50MB" when `format` holds "MB" in any case, else whole KB ("2KB").
std::string format_size(std::uintmax_t bytes, std::string_view format);

} // namespace tessaly::renaming
