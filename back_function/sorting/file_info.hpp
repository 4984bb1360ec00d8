#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/media/audio_tags.hpp"
#include "back_function/media/exif.hpp"
#include "back_function/media/media_tracks.hpp"
#include "platform/file_times.hpp"

namespace tessaly::sorting {

// A file property record: an ordered object from property key to value. A value is a text, a whole
// number, a decimal number, or null for a key that is present without a value.
using Record = config::Json;

// The record of the file at `file_path`: nine basic keys for every file and, for audio, video and
// image extensions, the media keys of the class (all present, null where nothing could be read).
// An empty record when the path is empty or the file's status cannot be read. Never throws.
Record get_file_info(const std::string& file_path);

// Every key a record of get_file_info can hold: the basic keys, then those of each media class.
const std::vector<std::string>& record_keys();

// The nine basic keys of get_file_info alone, read from the file's status (or from `status`
// already read): no media keys. Empty when the status cannot be read.
Record basic_file_info(const std::string& file_path);
Record basic_file_info(const std::string& file_path, const platform::FileTimes& status);

// A byte count in the largest unit of 1024 below which it falls, with two decimals: "1.50 KB".
std::string format_size(std::uint64_t bytes);

// The byte count a text of format_size stands for, as closely as its two decimals tell
// ("1.50 KB" gives 1536), so that sizes order by value; absent for any other text.
std::optional<double> size_text_bytes(std::string_view text);

// A date text of the record ("%d-%m-%Y") as yyyymmdd, so that dates order by time; absent for any
// other text.
std::optional<std::int64_t> date_text_order(std::string_view text);

// A value of a record written as text: texts as they are, whole numbers without a point, decimals
// in the shortest form that reads back (320.0, 3.47), null as "None".
std::string value_text(const Record& value);

// Told on standard error, after the file's path, for a file whose media facts could not be read
// within the probe's budget.
inline constexpr std::string_view DAMAGED_NOTE = "media facts not read: the file looks damaged";

enum class MediaClass { None, Audio, Video, Image };

// The media class of an extension, without regard to letter case: cameras write ".JPG".
MediaClass media_class(const std::string& extension);

// `value` rounded to two decimals, halves of the exact binary value going to the even digit.
double round2(double value);

// The fraction with a denominator of at most `max_denominator` that lies closest to `value`.
std::pair<std::int64_t, std::int64_t> limit_denominator(double value, std::int64_t max_denominator = 100);

// "16:9" for 1920 / 1080.
std::string aspect_ratio_text(double ratio);

// A local date as "%d-%m-%Y".
std::string date_text(std::int64_t seconds);

// The name of an MPEG channel-mode code: 0 "Stereo", 1 "Joint stereo", 2 "Dual channel", 3 "Mono",
// any other code "None".
std::string channel_mode_name(int code);

// EXIF GPS degrees, minutes and seconds to decimal degrees; absent for another shape or a zero denominator.
std::optional<double> convert_to_degrees(const media::ExifEntry& value);

// The tag `key` of an EXIF directory given as its entries, or null when the directory lacks it.
const media::ExifEntry* get_tag(const std::vector<media::ExifEntry>& tagset, std::uint16_t key);

// What an audio file's record takes, each value from the reader that states it; a value that no
// reader gave is absent.
struct AudioFacts {
    std::optional<double> length_seconds;
    std::optional<double> bitrate_bps;
    std::optional<double> sample_rate;
    std::optional<std::int64_t> channels;
    std::optional<int> mpeg_channel_mode;
    std::optional<int> bits_per_sample;
};

// The tag reader's properties with the media library's audio track and the mode of the MPEG
// frames over them: bit rate (in bits per second; the tag reader rounds to whole kbps), sample
// rate and channels as the library states them, the mode of the audio frames rather than of the
// encoder's header frame.
// A file that the tag reader does not recognise takes every value from the library's track.
AudioFacts audio_facts(const std::optional<media::AudioProperties>& tags,
                       const std::vector<media::MediaTrack>& tracks, std::optional<int> frames_mode);

// The readers of the three classes, over reports already read; each fills the keys it can in the
// record's order and stops at the first value it cannot have.
void apply_audio_properties(const AudioFacts& facts, Record& record);
void apply_video_tracks(const std::vector<media::MediaTrack>& tracks, Record& record);
// The primary image of a HEIF file as its own item boxes state it, where the library's tracks mislead.
struct PrimaryImage {
    std::int64_t width = 0; // 0 when unknown
    std::int64_t height = 0;
    std::string id;                   // the item's number, as the library's "ID" field writes it
    std::vector<std::string> sources; // the items it is made of (a grid's tiles)
};
// A HEIF file's keys come from its primary item only, never from its thumbnail or tiles: the track
// of `primary`'s id (or, without one, the track the library does not mark "Default: No"), its size
// from `primary` where known; a grid, which the library describes by its size alone, takes its
// depth, colour space and compression from its first tile.
void apply_image_tracks(const std::vector<media::MediaTrack>& tracks, Record& record,
                        const std::optional<PrimaryImage>& primary = std::nullopt);
void apply_gps(const std::optional<std::vector<media::ExifEntry>>& exif, Record& record);

// The fields asked of the media library for video and image tracks, and for audio files.
const std::vector<std::string>& media_track_fields();
const std::vector<std::string>& audio_track_fields();

} // namespace tessaly::sorting
