#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tessaly::platform {

using SystemTime = std::chrono::system_clock::time_point;

// A moment as the local clock shows it.
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1-12
    int day = 1;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    auto operator<=>(const LocalDateTime&) const = default;
};

// The file's creation time; where the file system keeps none, its modification time. Links are
// followed. Absent when unreadable, with the reason in `error` when one is given.
std::optional<SystemTime> file_creation_time(const std::filesystem::path& path,
                                             std::error_code* error = nullptr);
std::optional<SystemTime> file_modification_time(const std::filesystem::path& path,
                                                 std::error_code* error = nullptr);

// Conversions between moments and the local clock's reading (time zone and daylight saving of the system).
std::optional<LocalDateTime> to_local_time(SystemTime when);
std::optional<SystemTime> from_local_time(const LocalDateTime& local);

// The status that the file property record needs, read at once. Times are seconds since the Unix epoch.
struct FileTimes {
    std::uint64_t size = 0;
    std::int64_t created = 0; // the modification time where the file system keeps no creation time
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    bool regular = true; // false for a pipe, socket or device, whose content is never read
};

// Reads the status of the file at `path` (UTF-8 text), following links. Absent when the status cannot be
// read (nothing there, a broken link, no permission). Never throws.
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
