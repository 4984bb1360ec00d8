#pragma once

#include <optional>
#include <string_view>

namespace tessaly::renaming {

// The order a run takes its files in, which numbers its counters: the folder's own listing order,
// or by name, modification time, media date (when taken, else modified), size, or natural order
// ("2" before "10", letter case aside).
enum class RenameOrder { Listing, Name, Modified, MediaDate, Size, Natural };

// "" (listing), "name", "modified", "media-date", "size", "natural"; absent for any other word.
std::optional<RenameOrder> rename_order_named(std::string_view word);

// Natural order: runs of digits compare by value, other characters without ASCII letter case.
bool natural_less(std::string_view a, std::string_view b);

} // namespace tessaly::renaming
