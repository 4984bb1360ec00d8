#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/media/exif.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::renaming {

// What the template fields of one file read from its content, each read at most once: the EXIF
// block, the audio and video tags, the property record of the sorting tool. Used by one thread.
class FileFacts {
public:
    explicit FileFacts(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    const std::optional<std::vector<media::ExifEntry>>& exif();
    // The common-name tags ("ARTIST", "DATE", ...); absent for a file the tag reader does not know.
    const std::optional<std::map<std::string, std::vector<std::string>>>& tags();
    // The first value of a tag, absent when the file has none or it is empty.
    std::optional<std::string> tag(const std::string& name);
    // The file property record of the sorting tool (media keys included).
    const config::Json& record();
    // The modification time as seconds since the epoch; absent when the file went.
    std::optional<std::int64_t> modified();
    // IFD0 DateTime, the media "date" tag, the modification time, or now.
    platform::CalendarTime universal_date();
    // When the picture was taken: the Exif directory's DateTimeOriginal, IFD0's, IFD0 DateTime,
    // then the media "date" tag; absent when none reads.
    std::optional<platform::CalendarTime> date_taken();

private:
    std::optional<platform::CalendarTime> read_date_taken();

    std::filesystem::path path_;
    std::optional<std::optional<std::vector<media::ExifEntry>>> exif_;
    std::optional<std::optional<std::map<std::string, std::vector<std::string>>>> tags_;
    std::optional<config::Json> record_;
    std::optional<std::optional<platform::CalendarTime>> taken_;
};

// The facts of a folder's files kept between previews, so a keystroke recomputes names without
// reading any file again. A file whose size or modification time changed is read afresh.
class FactsCache {
public:
    std::shared_ptr<FileFacts> facts(const std::filesystem::path& path, std::uintmax_t size,
                                     std::int64_t modified);
    void clear();

private:
    struct Kept {
        std::uintmax_t size;
        std::int64_t modified;
        std::shared_ptr<FileFacts> facts;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
};

// Parses the EXIF form "%Y:%m:%d %H:%M:%S" (the whole text).
std::optional<platform::CalendarTime> parse_exif_datetime(std::string_view s);
// Parses an ISO 8601 calendar date, "YYYY-MM-DD" or "YYYYMMDD"; a year alone is not one.
std::optional<platform::CalendarTime> parse_iso_date(std::string_view s);
// The local calendar time of seconds since the epoch (1970-01-01 when the system cannot tell).
platform::CalendarTime local_calendar_of(std::int64_t seconds);

} // namespace tessaly::renaming
