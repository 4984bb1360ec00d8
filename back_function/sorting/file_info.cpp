/*
 * Builds the record that describes one file: nine basic keys from the path text and the file
 * times, then keys for audio, video or image content, chosen by the extension. get_file_info
 * drives the full reading: it reads the times, fills the basic keys, presets the keys of the media
 * class to null and passes what the media readers return to the apply_ functions, which overwrite
 * those nulls. The apply_ functions work on data already read, so a value that cannot be had
 * leaves its key at null. The other functions turn sizes, dates, ratios and codes into text, or
 * size and date text back into numbers. What lasts between calls is constant tables and a small
 * date cache per thread.
 */
#include "back_function/sorting/file_info.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "back_function/common/console.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/media/heif_items.hpp"
#include "back_function/media/isolated_tracks.hpp"
#include "back_function/media/mpeg_frames.hpp"
#include "platform/file_times.hpp"

namespace tessaly::sorting {
namespace fs = std::filesystem;

namespace {

// limit_denominator needs this width: its power-of-two denominator can reach 2^102, far beyond 64
// bits.
__extension__ typedef __int128 Wide;

// The order of each list is the order in which get_file_info adds the keys to a record. A key may
// stand in more than one list, as "Channels" does; record_keys drops the repeats.
constexpr const char* AUDIO_KEYS[] = {"Length (min)", "Bitrate (kbps)", "Sample rate (Hz)",
                                      "Channels",     "Mode",           "Bit Depth"};
constexpr const char* VIDEO_KEYS[] = {"Length (min)", "Bitrate (kbps)", "Framerate",   "Resolution",
                                      "Aspect Ratio", "Codec",          "Audio Codec", "Channels"};
constexpr const char* IMAGE_KEYS[] = {"Resolution",  "Aspect Ratio", "Bit Depth",    "Color Space",
                                      "Compression", "GPS Latitude", "GPS Longitude"};

// On Windows the preferred separator is the backslash, so both characters count; elsewhere both
// tests are for '/', and a backslash is an ordinary character of a name.
bool is_path_separator(char c) {
    return c == '/' || c == static_cast<char>(fs::path::preferred_separator);
}

// The buffer holds the longest possible result (309 digits, sign, point and two decimals), so the
// error code needs no check. to_chars ignores the locale, so the decimal mark is a point, which
// parse_double relies on when it reads the text back.
std::string fixed2(double value) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return std::string(buf, res.ptr);
}

// The whole text must be the number: an empty text, a leading blank or plus sign, or anything
// after the number gives nullopt.
std::optional<double> parse_double(const std::string& text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, v);
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return v;
}

// As strict as parse_double, and also refuses fractions and values beyond 64 bits: "1920" gives
// 1920, but "1920.0" gives nullopt because parsing stops at the point.
std::optional<std::int64_t> parse_whole(const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto res = std::from_chars(text.data(), end, v);
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return v;
}

// A field of the media library as a record value: all-digit texts become whole numbers.
Record library_value(const std::string& text) {
    // A sign, point or blank keeps the value as text: "8" becomes the number 8, "8 / 6" stays as
    // it is. Digits too many for 64 bits fail in parse_whole and stay text too.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits)
        if (const auto n = parse_whole(text)) return *n;
    return text;
}

// A missing field and one that is not a whole number both give 0, which the callers take as "size
// not known".
std::int64_t whole_or_zero(const media::MediaTrack& track, const char* field) {
    const auto text = track.get(field);
    if (!text) return 0;
    const auto v = parse_whole(*text);
    return v ? *v : 0;
}

// Thrown inside a reader when a value cannot be had; the reader's caller keeps what was set before.
struct Stop {};

// Missing and unreadable text both throw, so a reader can assign one key after another and end at
// the first gap without testing each value.
double need_double(const media::MediaTrack& track, const char* field) {
    const auto text = track.get(field);
    if (!text) throw Stop{};
    const auto v = parse_double(*text);
    if (!v) throw Stop{};
    return *v;
}

// Throws for an absent field only; an empty text is returned as a value.
std::string need_text(const media::MediaTrack& track, const char* field) {
    const auto text = track.get(field);
    if (!text) throw Stop{};
    return *text;
}

// A stored zero still counts as a value; the entry is empty when all four lists are.
bool entry_empty(const media::ExifEntry& e) {
    return e.bytes.empty() && e.integers.empty() && e.rationals.empty() && e.reals.empty();
}

// Exif texts end with a NUL that is part of the bytes. Without the cut, "N\0" would differ from
// "N" and apply_gps would negate a northern latitude.
std::string reference_text(const media::ExifEntry& e) {
    std::string text = e.bytes;
    const auto nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

} // namespace

// Divides by 1024 until the value is below 1024: 1536 fails the test for B, becomes 1.5 and gives
// "1.50 KB". The test comes before rounding, so 1048575 bytes, at 1023.999 KB, gives "1024.00 KB".
// What is left after TB is given in PB, however large.
std::string format_size(std::uint64_t bytes) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    for (const char* unit : UNITS) {
        if (value < 1024) return fixed2(value) + " " + unit;
        value /= 1024;
    }
    return fixed2(value) + " PB";
}

// Reads back what format_size writes: "1.50 KB" gives 1.5 * 1024 = 1536. The text has two
// decimals, so the result is near the original size, not exact. Units must match in case and
// follow the first blank directly; a negative number or an unknown unit gives nullopt.
std::optional<double> size_text_bytes(std::string_view text) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view unit = text.substr(blank + 1);
    const auto number = parse_double(std::string(text.substr(0, blank)));
    if (!number || *number < 0) return std::nullopt;
    double factor = 1;
    for (const char* u : UNITS) {
        if (unit == u) return *number * factor;
        factor *= 1024;
    }
    return std::nullopt;
}

// Turns the day-month-year text of date_text into a number that sorts by time: "05-11-2023" gives
// 20231105. Only the shape is checked, not whether the day exists. Years outside 0 to 9999 fail on
// the length or on a minus sign where a digit must be.
std::optional<std::int64_t> date_text_order(std::string_view text) {
    if (text.size() != 10 || text[2] != '-' || text[5] != '-') return std::nullopt;
    std::int64_t value = 0;
    // Positions of the year, then month, then day, so the most significant digits enter the number
    // first.
    for (const std::size_t i : {6u, 7u, 8u, 9u, 3u, 4u, 0u, 1u}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Strings come out bare, without the quotes that JSON text would put around them.
std::string value_text(const Record& value) {
    switch (value.type()) {
    case Record::value_t::null:
        return "None";
    case Record::value_t::string:
        return value.get_ref<const std::string&>();
    case Record::value_t::boolean:
        return value.get<bool>() ? "True" : "False";
    case Record::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Record::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    // Floating-point numbers, arrays and objects are left to the JSON writer.
    default:
        return config::json_text(value, 0);
    }
}

// The extension needs its leading point, and case is ignored: ".JPG" is an image, "jpg" is None.
// An extension missing from the table gets the basic keys and no media keys.
MediaClass media_class(const std::string& extension) {
    static const std::pair<const char*, MediaClass> CLASSES[] = {
        {".ogg", MediaClass::Audio},  {".mp3", MediaClass::Audio},  {".flac", MediaClass::Audio},
        {".wav", MediaClass::Audio},  {".m4a", MediaClass::Audio},  {".opus", MediaClass::Audio},
        {".aac", MediaClass::Audio},  {".wma", MediaClass::Audio},  {".aiff", MediaClass::Audio},
        {".mp4", MediaClass::Video},  {".avi", MediaClass::Video},  {".mov", MediaClass::Video},
        {".mkv", MediaClass::Video},  {".flv", MediaClass::Video},  {".webm", MediaClass::Video},
        {".m4v", MediaClass::Video},  {".wmv", MediaClass::Video},  {".3gp", MediaClass::Video},
        {".mpg", MediaClass::Video},  {".ts", MediaClass::Video},   {".png", MediaClass::Image},
        {".jpg", MediaClass::Image},  {".jpeg", MediaClass::Image}, {".webp", MediaClass::Image},
        {".gif", MediaClass::Image},  {".avif", MediaClass::Image}, {".tif", MediaClass::Image},
        {".tiff", MediaClass::Image}, {".bmp", MediaClass::Image},  {".heic", MediaClass::Image},
        {".heif", MediaClass::Image}, {".aif", MediaClass::Audio},  {".aifc", MediaClass::Audio},
    };
    const std::string lower = common::ascii_lower(extension);
    for (const auto& [ext, cls] : CLASSES)
        if (lower == ext) return cls;
    return MediaClass::None;
}

// Rounds through decimal text because multiplying by 100 rounds once more by itself: 2.675 is
// stored slightly below that value and gives 2.67 here, while 2.675 * 100 is exactly 267.5 and
// would round up to 2.68.
double round2(double value) {
    if (!std::isfinite(value)) return value;
    const std::string text = fixed2(value);
    return parse_double(text).value_or(value);
}

// Finds the fraction closest to the value whose denominator does not exceed the limit; 1920/1080
// with limit 100 gives 16/9. The work is done on the magnitude and the sign put back on return. A
// value that is not finite, or a limit below 1, gives 0/1.
std::pair<std::int64_t, std::int64_t> limit_denominator(double value, std::int64_t max_denominator) {
    if (!std::isfinite(value) || max_denominator < 1) return {0, 1};
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    const auto sign = [negative](std::pair<std::int64_t, std::int64_t> f) {
        if (negative) f.first = -f.first;
        return f;
    };
    if (magnitude >= 9007199254740992.0)
        return sign({static_cast<std::int64_t>(magnitude), 1}); // already whole
    // Keeps the shift below within 128 bits: at 1e-15 the exponent is -49, so d is at most 2^102.
    if (magnitude < 1e-15) return {0, 1};

    // The exact value of the double, n / d with d a power of two.
    int exponent = 0;
    // A double has 53 significant bits, so its mantissa times 2^53 is whole and the value is
    // exactly n / 2^(53 - exponent).
    const double mantissa = std::frexp(magnitude, &exponent);
    Wide n = static_cast<Wide>(std::ldexp(mantissa, 53));
    int shift = 53 - exponent;
    // Reduces the fraction by taking out common twos. For 1.5 the mantissa is 0.75 and the
    // exponent 1, so n = 3 * 2^51 and shift = 52; after 51 rounds n = 3 and d = 2. The value is
    // not zero here, so n keeps a set bit.
    while (shift > 0 && (n & 1) == 0) {
        n >>= 1;
        --shift;
    }
    if (shift <= 0) return sign({static_cast<std::int64_t>(n << -shift), 1});
    Wide d = static_cast<Wide>(1) << shift;
    // The reduced fraction is exact and already within the limit, so no approximation is needed.
    if (d <= max_denominator) return sign({static_cast<std::int64_t>(n), static_cast<std::int64_t>(d)});

    // Convergents of the continued fraction, then the best semiconvergent beside the last one.
    const Wide n0 = n, d0 = d;
    // p1/q1 is the newest convergent and p0/q0 the one before it; the starting pairs 0/1 and 1/0
    // make the recurrence work from the first step. For 1920/1080 the quotients 1, 1, 3, 2 give
    // 1/1, 2/1, 7/4 and 16/9; the next denominator is far above 100.
    Wide p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    for (;;) {
        const Wide a = n / d;
        const Wide q2 = q0 + a * q1;
        // Leaves before the pairs are changed, so p1/q1 stays within the limit. The first round
        // gives a denominator of 1, which passes, so q1 is at least 1 in the division by it after
        // the loop.
        if (q2 > max_denominator) break;
        const Wide p2 = p0 + a * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const Wide r = n - a * d;
        n = d;
        d = r;
        if (d == 0) break;
    }
    if (d == 0) return sign({static_cast<std::int64_t>(p1), static_cast<std::int64_t>(q1)});
    // The largest k that keeps q0 + k * q1 within the limit. For 1366/768 and limit 100 the last
    // two convergents are 9/5 and 16/9, so k = 95 / 9 = 10 and the candidate is 169/95, which is
    // closer than 16/9 and wins.
    const Wide k = (max_denominator - q0) / q1;
    const Wide bp = p0 + k * p1, bq = q0 + k * q1;
    // Compares in whole numbers, since rounding in floating point could pick the wrong fraction.
    // On a tie the convergent is returned, not the semiconvergent.
    const auto distance = [&](Wide p, Wide q) { // |p/q - n0/d0| * q * d0
        const Wide diff = p * d0 - n0 * q;
        return diff < 0 ? -diff : diff;
    };
    // |p1/q1 - x| <= |bp/bq - x|, cross-multiplied by q1 * bq * d0.
    if (distance(p1, q1) * bq <= distance(bp, bq) * q1)
        return sign({static_cast<std::int64_t>(p1), static_cast<std::int64_t>(q1)});
    return sign({static_cast<std::int64_t>(bp), static_cast<std::int64_t>(bq)});
}

// The limit of 100 keeps the text short, and common sizes come out in their usual form: 1920x1080
// gives "16:9". Close is not equal, though: 1366x768 gives "169:95". A ratio that is not finite
// gives "0:1".
std::string aspect_ratio_text(double ratio) {
    const auto [num, den] = limit_denominator(ratio, 100);
    return std::to_string(num) + ":" + std::to_string(den);
}

// Gives the local date as day-month-year, the form date_text_order reads.
std::string date_text(std::int64_t seconds) {
    // Every time zone offset and every change of offset falls on a quarter hour, so one local date
    // holds for a whole aligned quarter hour; the three dates of a file mostly share one.
    struct Cached {
        // No time divided by 900 comes near this value, so an unused slot cannot match.
        std::int64_t block = INT64_MIN;
        platform::LocalDate date;
    };
    // One cache per thread, so no lock is needed. The slots are replaced in turn, whichever was
    // used last.
    thread_local Cached cache[4];
    thread_local unsigned next = 0;
    // Rounds down for times before 1970 too: -1 gives block -1. Plain division would give 0 and
    // share a block, and so a date, with the 15 minutes after the epoch.
    const std::int64_t block = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
    const platform::LocalDate* date = nullptr;
    for (const auto& c : cache)
        if (c.block == block) date = &c.date;
    if (!date) {
        auto& slot = cache[next++ % 4];
        slot.block = block;
        slot.date = platform::local_date(seconds);
        date = &slot.date;
    }
    // Such years do not fit the four digits of the fixed pattern below.
    if (date->year < 0 || date->year > 9999) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", date->day, date->month, date->year);
        return buf;
    }
    std::string text = "00-00-0000";
    text[0] = static_cast<char>('0' + date->day / 10);
    text[1] = static_cast<char>('0' + date->day % 10);
    text[3] = static_cast<char>('0' + date->month / 10);
    text[4] = static_cast<char>('0' + date->month % 10);
    // Fills the year from its last digit backwards, so a short year keeps its leading zeros: 987
    // gives "0987".
    for (int i = 9, y = date->year; i >= 6; --i, y /= 10)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
    return text;
}

// The codes are those of the mode field in an MPEG audio frame header. An unknown code gives the
// text "None", not a null value.
std::string channel_mode_name(int code) {
    switch (code) {
    case 0:
        return "Stereo";
    case 1:
        return "Joint stereo";
    case 2:
        return "Dual channel";
    case 3:
        return "Mono";
    default:
        return "None";
    }
}

// Expects exactly degrees, minutes and seconds as fractions: 51/1, 30/1, 36/1 gives 51 + 0.5 +
// 0.01 = 51.51. Another count or a zero denominator gives nullopt. The result has no direction
// yet; apply_gps sets the sign.
std::optional<double> convert_to_degrees(const media::ExifEntry& value) {
    if (value.rationals.size() != 3) return std::nullopt;
    double parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [num, den] = value.rationals[i];
        if (den == 0) return std::nullopt;
        parts[i] = static_cast<double>(num) / static_cast<double>(den);
    }
    return parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
}

// The first entry with the tag wins. The pointer leads into the caller's vector and lasts only
// while that is unchanged.
const media::ExifEntry* get_tag(const std::vector<media::ExifEntry>& tagset, std::uint16_t key) {
    for (const auto& e : tagset)
        if (e.tag == key) return &e;
    return nullptr;
}

// Holds each field that apply_video_tracks and apply_image_tracks look up; a field newly used
// there belongs in this list as well.
const std::vector<std::string>& media_track_fields() {
    static const std::vector<std::string> FIELDS = {
        "Width",  "Height",     "PixelAspectRatio", "Duration",   "BitRate",         "FrameRate",
        "Format", "Channel(s)", "BitDepth",         "ColorSpace", "Compression_Mode", "Default", "ID"};
    return FIELDS;
}

// The same for audio_facts, which looks up OverallBitRate on the General track and the rest on the
// audio track.
const std::vector<std::string>& audio_track_fields() {
    static const std::vector<std::string> FIELDS = {"Format",     "Duration", "BitRate",       "SamplingRate",
                                                    "Channel(s)", "BitDepth", "OverallBitRate"};
    return FIELDS;
}

// Merges two sources. The tag reader's values come first, with the library's duration and bit
// depth used only when there are no tags; then the library's bit rate, sample rate and channel
// count replace what was set, if they are above zero.
AudioFacts audio_facts(const std::optional<media::AudioProperties>& tags,
                       const std::vector<media::MediaTrack>& tracks, std::optional<int> frames_mode) {
    const media::MediaTrack* audio = nullptr;
    for (const auto& track : tracks)
        if (track.type == "Audio") {
            // Only the first audio track describes the file; later ones are ignored.
            audio = &track;
            break;
        }
    // No audio track, no such field and a text that is not one plain number all give nullopt, so
    // the value set earlier stays.
    const auto number = [&](const char* field) -> std::optional<double> {
        if (!audio) return std::nullopt;
        const auto text = audio->get(field);
        return text ? parse_double(*text) : std::nullopt;
    };
    AudioFacts facts;
    if (tags) {
        facts.length_seconds = tags->length_seconds;
        facts.bitrate_bps = tags->bitrate_kbps * 1000.0;
        facts.sample_rate = static_cast<double>(tags->sample_rate);
        facts.channels = tags->channels;
        facts.mpeg_channel_mode = tags->mpeg_channel_mode;
        facts.bits_per_sample = tags->bits_per_sample;
        // The mode read from the frames replaces a mode the tag reader found but does not add one
        // where it found none.
        if (facts.mpeg_channel_mode && frames_mode) facts.mpeg_channel_mode = frames_mode;
    } else {
        // The library gives milliseconds: "185000" becomes 185 seconds.
        if (const auto ms = number("Duration")) facts.length_seconds = *ms / 1000.0;
        if (audio && audio->get("Format") == "MPEG Audio") facts.mpeg_channel_mode = frames_mode;
        if (const auto depth = number("BitDepth")) facts.bits_per_sample = static_cast<int>(*depth);
    }
    // The library reads these from the stream itself; the tag reader takes an MP4's channel count
    // from the sample entry, which encoders fill with 2 whatever the stream holds.
    if (const auto bps = number("BitRate"); bps && *bps > 0) {
        facts.bitrate_bps = *bps;
    } else if (audio && audio->get("Format") == "Opus" && !tracks.empty() && tracks.front().type == "General") {
        // An Opus stream states no rate of its own; the file's overall rate is exact where the
        // tag reader's is whole kbps (31.523 rather than 31.0).
        const auto overall = tracks.front().get("OverallBitRate");
        if (const auto v = overall ? parse_double(*overall) : std::nullopt; v && *v > 0) facts.bitrate_bps = *v;
    }
    // A zero from the library counts as not known and does not displace the tag reader's value.
    if (const auto rate = number("SamplingRate"); rate && *rate > 0) facts.sample_rate = *rate;
    if (const auto channels = number("Channel(s)"); channels && *channels > 0)
        facts.channels = static_cast<std::int64_t>(*channels);
    return facts;
}

// The order of the steps is a rule: the first missing fact ends the writing, and the keys after it
// keep their preset null. Without a channel mode, for example, "Bit Depth" is not written even
// when the depth is known.
void apply_audio_properties(const AudioFacts& facts, Record& record) {
    if (!facts.length_seconds) return;
    // Seconds to minutes: 185 / 60 = 3.083, stored as 3.08.
    record["Length (min)"] = round2(*facts.length_seconds / 60.0);
    if (!facts.bitrate_bps) return;
    record["Bitrate (kbps)"] = *facts.bitrate_bps / 1000.0;
    if (!facts.sample_rate) return;
    record["Sample rate (Hz)"] = *facts.sample_rate;
    if (!facts.channels) return;
    record["Channels"] = *facts.channels;
    if (!facts.mpeg_channel_mode) return;
    record["Mode"] = channel_mode_name(*facts.mpeg_channel_mode);
    if (!facts.bits_per_sample) return;
    record["Bit Depth"] = std::to_string(*facts.bits_per_sample);
}

// Copies track values straight into the record, so with several video or audio tracks the last
// one's values remain.
void apply_video_tracks(const std::vector<media::MediaTrack>& tracks, Record& record) {
    // The display ratio outlives its track, so a video track without a size uses the last one computed.
    std::optional<std::string> ratio;
    // The try surrounds the whole loop: one missing value ends the reading of all later tracks as
    // well, while keys already written stay.
    try {
        for (const auto& track : tracks) {
            const auto width = whole_or_zero(track, "Width");
            const auto height = whole_or_zero(track, "Height");
            if (width != 0 && height != 0) {
                double par = 1.0;
                if (const auto text = track.get("PixelAspectRatio")) {
                    const auto v = parse_double(*text);
                    if (!v) throw Stop{};
                    par = *v;
                }
                // The pixel ratio turns the stored size into the displayed shape: 720x576 with
                // 1.067 gives 1.25 * 1.067 = 1.33375, which becomes "4:3".
                ratio = aspect_ratio_text(static_cast<double>(width) / static_cast<double>(height) * par);
            }
            if (track.type == "Video") {
                // Milliseconds to minutes. If need_double throws, nothing is assigned and the key
                // keeps its preset null.
                record["Length (min)"] = round2(need_double(track, "Duration") / 60000.0);
                record["Bitrate (kbps)"] = need_double(track, "BitRate") / 1000.0;
                record["Framerate"] = need_double(track, "FrameRate");
                // Tested this late so that length, bit rate and frame rate are kept for a track
                // without a size.
                if (width == 0 || height == 0) throw Stop{};
                record["Resolution"] = std::to_string(width) + "x" + std::to_string(height);
                if (!ratio) throw Stop{};
                record["Aspect Ratio"] = *ratio;
                record["Codec"] = need_text(track, "Format");
            } else if (track.type == "Audio") {
                record["Audio Codec"] = need_text(track, "Format");
                record["Channels"] = library_value(need_text(track, "Channel(s)"));
            }
        }
    } catch (const Stop&) {
    }
}

// Picks the track that stands for the picture, writes its values, then settles the size: the size
// in `primary` comes before the library's, and the largest image track is the last resort.
void apply_image_tracks(const std::vector<media::MediaTrack>& tracks, Record& record,
                        const std::optional<PrimaryImage>& primary) {
    std::vector<const media::MediaTrack*> images;
    for (const auto& track : tracks)
        if (track.type == "Image") images.push_back(&track);
    // An empty id matches nothing, so a primary image without an id falls through to the "Default"
    // marks.
    const auto with_id = [&](const std::string& id) -> const media::MediaTrack* {
        for (const auto* t : images)
            if (!id.empty() && t->get("ID") == id) return t;
        return nullptr;
    };
    // A HEIF file's items are all image tracks: thumbnails, tiles, depth maps. Only the primary
    // item is the picture; the others would overwrite it. The library marks all but the primary
    // one "Default: No".
    const media::MediaTrack* picture = primary ? with_id(primary->id) : nullptr;
    // When the picture is put together from other items, its own track may lack depth or colour;
    // the first source fills those gaps.
    const media::MediaTrack* first_source =
        primary && !primary->sources.empty() ? with_id(primary->sources.front()) : nullptr;
    // True when one track can be singled out. Otherwise all image tracks are walked and the last
    // one's values remain.
    const bool marked =
        picture || std::any_of(images.begin(), images.end(), [](const auto* t) { return t->get("Default"); });
    if (marked) {
        // An absent mark differs from "No" too, so the first track not marked "No" is taken. If
        // all are marked "No" the list becomes empty and the size comes from the steps after the
        // loop.
        if (!picture)
            for (const auto* t : images)
                if (t->get("Default") != "No") {
                    picture = t;
                    break;
                }
        images.clear();
        if (picture) images.push_back(picture);
    }
    // Both callers make sure that neither side is zero, since the ratio divides by the height.
    const auto set_size = [&](std::int64_t width, std::int64_t height) {
        record["Resolution"] = std::to_string(width) + "x" + std::to_string(height);
        record["Aspect Ratio"] = aspect_ratio_text(static_cast<double>(width) / static_cast<double>(height));
    };
    for (const auto* track : images) {
        const auto width = whole_or_zero(*track, "Width");
        const auto height = whole_or_zero(*track, "Height");
        if (width != 0 && height != 0) set_size(width, height);
        else record["Resolution"] = nullptr;
        const auto optional_value = [&](const char* field) -> Record {
            auto text = track->get(field);
            if (!text && first_source) text = first_source->get(field);
            return text ? library_value(*text) : Record(nullptr);
        };
        record["Bit Depth"] = optional_value("BitDepth");
        record["Color Space"] = optional_value("ColorSpace");
        record["Compression"] = optional_value("Compression_Mode");
    }
    if (primary && primary->width != 0 && primary->height != 0) {
        set_size(primary->width, primary->height);
    } else if (marked && record["Resolution"].is_null()) {
        // No size for the primary item from the file or the library: the largest item stands in,
        // which for a grid is one of its tiles rather than the thumbnail.
        std::int64_t best_w = 0, best_h = 0;
        for (const auto& track : tracks) {
            if (track.type != "Image") continue;
            const auto w = whole_or_zero(track, "Width"), h = whole_or_zero(track, "Height");
            // Strictly larger, so the first of several equally large items is kept.
            if (w > 0 && h > 0 && w * h > best_w * best_h) {
                best_w = w;
                best_h = h;
            }
        }
        if (best_w != 0) set_size(best_w, best_h);
    }
}

// Uses the Exif GPS tags 1 to 4: latitude reference, latitude, longitude reference, longitude. If
// one of them is missing or empty, the record is left unchanged.
void apply_gps(const std::optional<std::vector<media::ExifEntry>>& exif, Record& record) {
    if (!exif) return;
    std::vector<media::ExifEntry> gps;
    for (const auto& e : *exif)
        if (e.group == "GPSInfo") gps.push_back(e);
    const auto* lat_ref = get_tag(gps, 1);
    const auto* lat = get_tag(gps, 2);
    const auto* lon_ref = get_tag(gps, 3);
    const auto* lon = get_tag(gps, 4);
    for (const auto* e : {lat_ref, lat, lon_ref, lon})
        if (!e || entry_empty(*e)) return;
    auto latitude = convert_to_degrees(*lat);
    auto longitude = convert_to_degrees(*lon);
    // A coordinate that did not convert cannot be negated; that ends the reading with neither key set.
    if (reference_text(*lat_ref) != "N") {
        if (!latitude) return;
        // Any reference other than "N" counts as south: 51.51 with "S" becomes -51.51. Longitude
        // is treated the same way with "E".
        latitude = -*latitude;
    }
    if (reference_text(*lon_ref) != "E") {
        if (!longitude) return;
        longitude = -*longitude;
    }
    // A coordinate that did not convert gets here only with reference "N" or "E"; it is stored as
    // null and the other one is still kept.
    record["GPS Latitude"] = latitude ? Record(*latitude) : Record(nullptr);
    record["GPS Longitude"] = longitude ? Record(*longitude) : Record(nullptr);
}

// Lists each key a record can have once, at its first place: the nine basic keys, six for audio,
// five that video adds and four that images add, 24 in all. Built on the first call and kept.
const std::vector<std::string>& record_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all = {"Full Name", "Name",    "Extension", "Directory", "Path",
                                        "Size",      "Created", "Modified",  "Accessed"};
        // Generic because the three key arrays have different lengths and so different types.
        const auto add = [&all](const auto& list) {
            for (const char* key : list)
                if (std::find(all.begin(), all.end(), key) == all.end()) all.emplace_back(key);
        };
        add(AUDIO_KEYS);
        add(VIDEO_KEYS);
        add(IMAGE_KEYS);
        return all;
    }();
    return keys;
}

// An empty path or unreadable times give an empty object, not null, so callers can look up keys in
// either case.
Record basic_file_info(const std::string& file_path) {
    if (file_path.empty()) return Record::object();
    const auto times = platform::read_file_times(file_path);
    return times ? basic_file_info(file_path, *times) : Record::object();
}

// Takes times already read, so get_file_info can reuse its own reading for the file type test.
Record basic_file_info(const std::string& file_path, const platform::FileTimes& status) {
    Record record = Record::object();
    // The basic keys and the seven of an image fill this exactly; a longer record still grows.
    record.get_ref<Record::object_t&>().reserve(16);
    const auto* times = &status;

    // The last component and the folder before it, as the path text has them.
    std::size_t cut = file_path.size();
    // Works on the text alone: "a/b.mp3" splits into "a/" and "b.mp3", and a path that ends in a
    // separator has an empty name.
    while (cut > 0 && !is_path_separator(file_path[cut - 1]))
        --cut;
    const std::string full_name = file_path.substr(cut);
    std::string directory = file_path.substr(0, cut);
    const bool all_separators =
        std::all_of(directory.begin(), directory.end(), [](char c) { return is_path_separator(c); });
    // Removes trailing separators, so "/a//b.mp3" has the directory "/a". A directory made of
    // separators alone is the root and must stay, or "/b.mp3" would lose its folder.
    if (!all_separators)
        while (!directory.empty() && is_path_separator(directory.back()))
            directory.pop_back();
    auto [name, extension] = common::split_name(full_name);

    // The nine keys are new, so they go in directly, without the map's search for an existing key.
    auto& members = record.get_ref<Record::object_t&>();
    // Appending does not look for duplicates, so a key given twice would stand twice. The order
    // matches the start of record_keys.
    members.emplace_back("Full Name", full_name);
    members.emplace_back("Name", std::move(name));
    members.emplace_back("Extension", std::move(extension));
    members.emplace_back("Directory", std::move(directory));
    members.emplace_back("Path", file_path);
    members.emplace_back("Size", format_size(times->size));
    members.emplace_back("Created", date_text(times->created));
    members.emplace_back("Modified", date_text(times->modified));
    members.emplace_back("Accessed", date_text(times->accessed));
    return record;
}

// The record is declared outside the try, so whatever was written before a failure is still
// returned. An empty path or unreadable times give an empty object.
Record get_file_info(const std::string& file_path) {
    Record record = Record::object();
    if (file_path.empty()) return record;
    try {
        const auto times = platform::read_file_times(file_path);
        if (!times) return record;
        record = basic_file_info(file_path, *times);
        // A pipe, socket or device is listed with its basic keys; its content is never read.
        if (!times->regular) return record;
        const std::string extension = record["Extension"].get<std::string>();
        // A file that costs the probe more than its budget is damaged: its media keys stay absent,
        // no other reader is tried on it, and the user is told once.
        bool over_budget = false;
        // Prints as well as tests, so each branch calls it once, after the probe has set the flag.
        const auto damaged = [&] {
            if (!over_budget) return false;
            common::print_error_line(file_path + ": " + std::string(DAMAGED_NOTE));
            return true;
        };
        switch (media_class(extension)) {
        case MediaClass::Audio:
            // Set before any reader runs: a reader that fails or goes over budget leaves nulls
            // behind, and the keys keep the order of their list.
            for (const char* key : AUDIO_KEYS)
                record[key] = nullptr;
        {
            const auto tracks = media::read_media_tracks_isolated(file_path, audio_track_fields(), &over_budget);
            if (damaged()) break;
            const auto tags = media::read_audio_properties(file_path);
            // Only MPEG audio has frames to read a mode from.
            bool mpeg = tags && tags->mpeg_channel_mode;
            // Without tags, the library's format name decides whether the frames are worth
            // reading.
            for (const auto& track : tracks)
                mpeg = mpeg || (!tags && track.type == "Audio" && track.get("Format") == "MPEG Audio");
            apply_audio_properties(
                audio_facts(tags, tracks, mpeg ? media::read_mpeg_channel_mode(file_path) : std::nullopt),
                record);
        }
            break;
        case MediaClass::Video:
            for (const char* key : VIDEO_KEYS)
                record[key] = nullptr;
        {
            const auto tracks = media::read_media_tracks_isolated(file_path, media_track_fields(), &over_budget);
            if (!damaged()) apply_video_tracks(tracks, record);
        }
            break;
        case MediaClass::Image:
            for (const char* key : IMAGE_KEYS)
                record[key] = nullptr;
        {
            const auto tracks = media::read_media_tracks_isolated(file_path, media_track_fields(), &over_budget);
            if (damaged()) break;
            const auto heif = media::read_heif(file_path);
            std::optional<PrimaryImage> picture;
            if (heif) {
                // An id of 0 becomes an empty text, which apply_image_tracks matches to no track.
                picture = PrimaryImage{heif->width, heif->height,
                                       heif->primary_id ? std::to_string(heif->primary_id) : std::string(), {}};
                // The order matters: apply_image_tracks takes the first source to fill gaps.
                for (const auto id : heif->sources)
                    picture->sources.push_back(std::to_string(id));
            }
            apply_image_tracks(tracks, record, picture);
            apply_gps(heif ? media::exif_of_heif(*heif) : media::read_exif(file_path), record);
        }
            break;
        case MediaClass::None:
            break;
        }
    } catch (...) {
        // Metadata failures are partial and silent; whatever was set stays.
    }
    return record;
}

} // namespace tessaly::sorting
