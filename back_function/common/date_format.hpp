#pragma once

#include <string>
#include <string_view>

#include "platform/local_calendar.hpp"

namespace tessaly::common {

// How a date format treats a directive it does not know.
enum class DirectiveRules {
    // The E and O modifiers are read; an unknown directive, a flag, a width or a final "%"
    // refuses the whole format.
    Strict,
    // Plain directives only; anything else after a "%" is copied as it is.
    Lenient,
};

struct FormattedDate {
    std::string text;    // empty when the format was refused
    std::string refused; // the first directive not supported ("%s", "%-d", "%"); empty when none
};

// The date directives of strftime (a A b B c C d D e F g G h H I j m M n p r R S t T u U V w W x
// X y Y z Z %), written in the C locale's English and without the C runtime, so that every system
// gives the same text: that of the GNU C library. %z and %Z give nothing for a time without a zone.
FormattedDate format_date_time(std::string_view format, const platform::CalendarTime& when,
                               DirectiveRules rules);

// "format '%s' is not supported", with the refused directive in place of %s.
std::string unsupported_format_message(std::string_view directive);

} // namespace tessaly::common
