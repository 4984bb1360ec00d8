#pragma once

#include <chrono>
#include <compare>
#include <filesystem>
#include <optional>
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
std::optional<SystemTime> file_creation_time(const std::filesystem::path& path, std::error_code* error = nullptr);
std::optional<SystemTime> file_modification_time(const std::filesystem::path& path, std::error_code* error = nullptr);

// Conversions between moments and the local clock's reading (time zone and daylight saving of the system).
std::optional<LocalDateTime> to_local_time(SystemTime when);
std::optional<SystemTime> from_local_time(const LocalDateTime& local);

} // namespace tessaly::platform
