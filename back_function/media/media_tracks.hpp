#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::media {

// One track of a media report: its kind and the fields asked for, as the library writes them.
struct MediaTrack {
    std::string type; // "General", "Video", "Audio", "Text", "Other", "Image", "Menu"
    std::map<std::string, std::string> fields; // only the fields that have a value

    std::optional<std::string> get(const std::string& field) const;
    bool operator==(const MediaTrack&) const = default;
};

// The media report of a file: its tracks in the report's order (General, Video, Audio, Text,
// Other, Image, Menu, each kind in stream order) with the given fields, named as the MediaInfo
// library names them ("Width", "Height", "PixelAspectRatio", "Duration", "BitRate", "FrameRate",
// "Format", "Channel(s)", "BitDepth", "ColorSpace", "Compression_Mode", ...). Empty when the file
// cannot be read or holds nothing the library recognises. Never throws, prints nothing.
std::vector<MediaTrack> read_media_tracks(const std::string& path, const std::vector<std::string>& fields);

} // namespace tessaly::media
