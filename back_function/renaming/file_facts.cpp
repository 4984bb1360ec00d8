/*
 * Reads dates, tags and properties out of a file on demand and keeps what was read, so that
 * several template fields can share it. The two date parsers refuse text that is not a whole, real
 * date. The date methods try EXIF entries first and then the media tag, and a source that is
 * missing or does not parse just passes the turn to the next. FileFacts takes no lock of its own,
 * while the cache guards its map with a mutex and hands out shared pointers, so facts already
 * given out outlive a replaced or cleared entry.
 */
#include "back_function/renaming/file_facts.hpp"

#include <chrono>
#include <system_error>

#include "back_function/common/paths.hpp"
#include "back_function/media/audio_tags.hpp"
#include "back_function/sorting/file_info.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using platform::CalendarTime;

namespace {

// The range tests run first because chrono's month keeps its value in a single byte; ok() then
// settles month lengths and leap years, so 2023-02-29 fails and 2024-02-29 passes.
bool valid_calendar_date(int year, int month, int day) {
    using namespace std::chrono;
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                          std::chrono::day(static_cast<unsigned>(day))}
               .ok();
}

// Reads 1 to `max_digits` decimal digits (exactly `max_digits` when `exact`).
bool read_digits(std::string_view s, std::size_t& i, std::size_t max_digits, bool exact, int& out) {
    // Stopping at max_digits lets "20240115" split into 2024, 01 and 15 with no marks between. On
    // failure `i` may already have moved, so a caller must give up rather than retry from it.
    std::size_t n = 0;
    out = 0;
    while (i < s.size() && n < max_digits && s[i] >= '0' && s[i] <= '9') {
        out = out * 10 + (s[i] - '0');
        ++i, ++n;
    }
    return exact ? n == max_digits : n > 0;
}

// `i` moves only on a match, which lets parse_iso_date use this to test for an optional mark.
bool read_mark(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// A missing tag and a tag whose text does not parse both come back absent, so callers can simply
// go on to the next one.
std::optional<CalendarTime> exif_date(const std::vector<media::ExifEntry>& entries, const char* group,
                                      std::uint16_t tag) {
    const auto* e = media::find_exif(entries, group, tag);
    if (!e) return std::nullopt;
    return parse_exif_datetime(e->bytes.empty() ? e->text : e->bytes);
}

} // namespace

std::optional<CalendarTime> parse_exif_datetime(std::string_view s) {
    std::size_t i = 0;
    int y, mo, d, h, mi, sec;
    // Only the year needs its full width: "2024:1:5 7:03:09" is accepted.
    if (!read_digits(s, i, 4, true, y) || !read_mark(s, i, ':') || !read_digits(s, i, 2, false, mo) ||
        !read_mark(s, i, ':') || !read_digits(s, i, 2, false, d))
        return std::nullopt;
    const std::size_t gap = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    // At least one blank must part the date from the time.
    if (i == gap) return std::nullopt;
    if (!read_digits(s, i, 2, false, h) || !read_mark(s, i, ':') || !read_digits(s, i, 2, false, mi) ||
        !read_mark(s, i, ':') || !read_digits(s, i, 2, false, sec) || i != s.size())
        return std::nullopt;
    // A blank camera clock written as "0000:00:00 00:00:00" has the right form and is turned away
    // here.
    if (!valid_calendar_date(y, mo, d) || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    return platform::calendar_date(y, mo, d, h, mi, sec);
}

std::optional<CalendarTime> parse_iso_date(std::string_view s) {
    std::size_t i = 0;
    int y, mo, d;
    if (!read_digits(s, i, 4, true, y)) return std::nullopt;
    // The first mark decides the form for the rest: "2024-0115" fails for want of the second mark,
    // and "202401-15" fails when the day meets a '-'.
    const bool extended = read_mark(s, i, '-');
    if (!read_digits(s, i, 2, true, mo)) return std::nullopt;
    if (extended && !read_mark(s, i, '-')) return std::nullopt;
    if (!read_digits(s, i, 2, true, d) || i != s.size() || !valid_calendar_date(y, mo, d))
        return std::nullopt;
    return platform::calendar_date(y, mo, d);
}

CalendarTime local_calendar_of(std::int64_t seconds) {
    return platform::local_calendar(seconds).value_or(platform::calendar_date(1970, 1, 1));
}

const std::optional<std::vector<media::ExifEntry>>& FileFacts::exif() {
    // The outer optional says whether the read was done, the inner one whether it found anything,
    // so a file without EXIF is not opened again for each field.
    if (!exif_) exif_ = media::read_exif(common::to_utf8(path_));
    return *exif_;
}

const std::optional<std::map<std::string, std::vector<std::string>>>& FileFacts::tags() {
    if (!tags_) tags_ = media::read_tag_properties(common::to_utf8(path_));
    return *tags_;
}

std::optional<std::string> FileFacts::tag(const std::string& name) {
    const auto& all = tags();
    if (!all) return std::nullopt;
    const auto it = all->find(name);
    // Only the first value counts: when it is empty the tag is absent, even if others follow.
    if (it == all->end() || it->second.empty() || it->second.front().empty()) return std::nullopt;
    return it->second.front();
}

const config::Json& FileFacts::record() {
    if (!record_) record_ = sorting::get_file_info(common::to_utf8(path_));
    return *record_;
}

std::optional<std::int64_t> FileFacts::modified() {
    std::error_code ec;
    // Asked afresh on each call, unlike the other facts; the error code form turns a vanished file
    // into an absent value instead of an exception.
    const auto mtime = fs::last_write_time(path_, ec);
    if (ec) return std::nullopt;
    const auto sys = std::chrono::file_clock::to_sys(mtime);
    // floor goes to the earlier second before 1970 too: half a second before the epoch gives -1,
    // not 0.
    return std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
}

CalendarTime FileFacts::universal_date() {
    // DateTimeOriginal is not looked at here, so this date can differ from date_taken for the same
    // picture.
    if (const auto& entries = exif())
        if (auto t = exif_date(*entries, "Image", 306)) return *t;
    // A tag such as "2023-05-01T10:00:00" is cut at the 'T' to leave the date; without a 'T', find
    // gives npos and the whole text is parsed.
    if (const auto date = tag("DATE"))
        if (auto t = parse_iso_date(std::string_view(*date).substr(0, date->find('T')))) return *t;
    if (const auto seconds = modified()) return local_calendar_of(*seconds);
    return local_calendar_of(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
                                 .time_since_epoch()
                                 .count());
}

std::optional<CalendarTime> FileFacts::date_taken() {
    // An absent answer is kept as well, so the search through the sources runs once.
    if (!taken_) taken_ = read_date_taken();
    return *taken_;
}

std::optional<CalendarTime> FileFacts::read_date_taken() {
    if (const auto& entries = exif()) {
        // 36867 is DateTimeOriginal, which some cameras write into IFD0 instead.
        for (const auto& [group, tag] : {std::pair{"Photo", 36867}, {"Image", 36867}, {"Image", 306}})
            if (auto t = exif_date(*entries, group, static_cast<std::uint16_t>(tag))) return t;
    }
    if (const auto date = tag("DATE"))
        if (auto t = parse_iso_date(std::string_view(*date).substr(0, date->find('T')))) return t;
    return std::nullopt;
}

std::shared_ptr<FileFacts> FactsCache::facts(const fs::path& path, std::uintmax_t size,
                                             std::int64_t modified) {
    const std::lock_guard lock(mutex_);
    // A path not seen before gets an entry with null facts here, which the test below then fills.
    auto& kept = kept_[common::to_utf8(path)];
    // A changed file gets a new FileFacts rather than a reset one, so a caller still holding the
    // old pointer is not disturbed.
    if (!kept.facts || kept.size != size || kept.modified != modified)
        kept = {size, modified, std::make_shared<FileFacts>(path)};
    return kept.facts;
}

void FactsCache::clear() {
    const std::lock_guard lock(mutex_);
    kept_.clear();
}

} // namespace tessaly::renaming
