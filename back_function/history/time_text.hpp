#pragma once

#include <optional>
#include <string_view>

namespace tessaly::history {

// Which end of a range a time names: a day names its first moment as a start, its last as an end.
enum class RangeEnd { Start, End };

// A time as a person types it for a search, as Unix seconds; nothing when it does not read:
//   "2024-05-01", "2024-05-01 14:30", "2024-05-01T14:30:15"  local time
//   "today", "yesterday", "now"
//   "30s", "15m", "2h", "7d", "3w"                             that long ago
//   "@1714566600"                                              Unix seconds
std::optional<double> parse_time_text(std::string_view text, double now, RangeEnd end);

// The forms above, for help texts.
inline constexpr const char* TIME_FORMS =
    "YYYY-MM-DD, \"YYYY-MM-DD HH:MM[:SS]\" or YYYY-MM-DDTHH:MM[:SS] (local time), today, yesterday, now, "
    "a span ago such as 30s, 15m, 2h, 7d or 3w, or @UNIXSECONDS";

} // namespace tessaly::history
