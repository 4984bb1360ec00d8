#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "back_function/config/json_text.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::automation {

using platform::CalendarTime;

// What a rename template may draw on for one file.
struct TemplateInputs {
    std::string base;                    // the file's name without its extension
    std::optional<CalendarTime> created; // its creation date and time, local; absent when unreadable
    CalendarTime now{};                  // stands in for an unreadable date in "date" parts
};

// The template as a list of records: a text becomes one text part; null, an empty list or
// anything else that is not a list gives an empty list.
config::Json normalize_template(const config::Json& template_rules);

// Whether any record of the (normalized) template needs the file's date.
bool template_needs_date(const config::Json& records);

// Builds the new name without its extension. Each record is either a rename part ("type",
// "value", "format", "separator") or a field made by the template dialog ("data", "format",
// "separator", "if_absent"; recognised by "data" without "type"). A part that is empty adds
// nothing, not even its separator; path separators, the characters \ / * ? : " < > | and
// control characters are removed from every part and separator; a single final "_", "-" or
// blank is dropped. Empty when nothing is left.
std::string build_template_name(const config::Json& records, const TemplateInputs& inputs);

// Whether the file's name (`inputs.base`) is one this template makes: the name it gives some
// file, possibly numbered "_(n)" by the free-name search. Such a file is not renamed again, so a
// template with the original name and a date adds the date once, not at every pass. Only the
// original name may differ; dates and texts are the file's own, as a rename would write them.
bool is_template_output(const config::Json& records, const TemplateInputs& inputs);

// What the Rename action does with a file named `file_name`, before the free-name search.
struct TemplateTarget {
    enum class Kind {
        Rename,       // to `name`
        AlreadyNamed, // the name is the template's own output, or would not change
        NoName,       // the template leaves nothing but the extension
        Hidden,       // `name` would start with a dot and hide the file
    };
    Kind kind = Kind::AlreadyNamed;
    std::string name;      // the new file name: `joined` then the file's own extension
    std::string joined;    // the name the template built
    std::string extension; // the file's extension, as it was
};
TemplateTarget template_target(const config::Json& records, std::string_view file_name,
                               std::optional<CalendarTime> created, const CalendarTime& now);

// The dialog's format texts for "Date" and "Time" fields: YYYY (or yyyy) the year, YY the
// year's last two digits, MM the month, DD (or dd) the day, HH (or hh) the hour 0-23, mm the
// minute, SS (or ss) the second; a text with "%" is read as strftime directives instead. Any
// other character stays, except "/", "\" and ":", which become "-" because names cannot hold them.
std::string format_field_date(std::string_view format, const CalendarTime& when);

// strftime's directives (common::format_date_time, without modifiers); an unknown directive is
// copied as it is.
std::string format_strftime(std::string_view format, const CalendarTime& when);

// The first directive of the template's date formats that is not supported and so is copied as
// text ("%s", "%-d", a final "%"); empty when there is none.
std::string unsupported_directive(const config::Json& records);

// Removes what a file name may not hold: \ / * ? : " < > | and control characters.
std::string remove_forbidden(std::string_view text);

// The dialog's choices, as the Rename action reads them.
inline constexpr const char* FIELD_DATE = "Date";
inline constexpr const char* FIELD_TIME = "Time";
inline constexpr const char* FIELD_TEXT = "Text";
inline constexpr const char* FIELD_ORIGINAL_NAME = "Original Name";
inline constexpr const char* IF_ABSENT_SKIP = "Skip";
inline constexpr const char* IF_ABSENT_FILL = "Fill with [*]";
// What "Fill with [*]" puts in place of an absent value; the "*" itself is not allowed in names.
inline constexpr const char* FILL_TEXT = "[*]";
inline constexpr const char* DEFAULT_DATE_FORMAT = "YYYY-MM-DD";
inline constexpr const char* DEFAULT_TIME_FORMAT = "HH-mm-ss";

} // namespace tessaly::automation
