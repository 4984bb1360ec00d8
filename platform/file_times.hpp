#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::platform {

// The status of a file that the file property record needs. Times are seconds since the Unix epoch.
struct FileTimes {
    std::uint64_t size = 0;
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
};

// Reads the status of the file at `path` (UTF-8 text), following links. The creation time is the file
// system's own; where the file system keeps none, the modification time stands in. Absent when the status
// cannot be read (nothing there, a broken link, no permission). Never throws.
std::optional<FileTimes> read_file_times(const std::string& path);

// A calendar date in the local time zone.
struct LocalDate {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
};

// The local date of a time given in seconds since the Unix epoch. Thread-safe.
LocalDate local_date(std::int64_t seconds);

} // namespace tessaly::platform
