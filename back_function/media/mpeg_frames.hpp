#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::media {

// The channel-mode code (0 stereo, 1 joint stereo, 2 dual channel, 3 mono) that most of the first
// audio frames of an MPEG audio stream carry. An ID3v2 tag in front is skipped, and so is a frame
// that only holds a Xing, Info or VBRI header: encoders write that one with a mode of its own
// (ffmpeg marks it plain stereo in front of joint-stereo frames). Absent when no two frames in a
// row are found. Never throws.
std::optional<int> mpeg_frames_channel_mode(std::string_view bytes);

// The same for the start of the file at `path`, opened only when it is a regular file.
std::optional<int> read_mpeg_channel_mode(const std::string& path);

} // namespace tessaly::media
