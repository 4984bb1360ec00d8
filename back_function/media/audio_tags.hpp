#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::media {

// Stream properties of an audio (or audio-bearing video) file, as the tag reader reports them.
struct AudioProperties {
    double length_seconds = 0;
    int bitrate_kbps = 0;
    int sample_rate = 0;
    int channels = 0;
    std::optional<int> mpeg_channel_mode; // MPEG audio only: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    std::optional<int> bits_per_sample;   // formats that store one (FLAC, WAV, AIFF, ...)
};

// Absent when the reader does not recognise the file or it cannot be read. Never throws, prints nothing.
std::optional<AudioProperties> read_audio_properties(const std::string& path);

// The common-name view of the file's tags ("DATE", "TITLE", "ARTIST", ...), each name with its
// values, names in upper case. Absent when the file is not one the reader understands.
std::optional<std::map<std::string, std::vector<std::string>>> read_tag_properties(const std::string& path);

} // namespace tessaly::media
