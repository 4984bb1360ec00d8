#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "back_function/media/media_tracks.hpp"

namespace tessaly::media {

// The lines between the program and tessaly-media-probe, the helper process in which the MediaInfo
// library reads video and image files, so that a damaged file that makes the library allocate
// without end or loop for minutes costs a killed helper rather than the program. One JSON object
// per line: the probe greets once when it starts, then answers each request with one response.
// Texts that are not valid UTF-8 (file names may hold any bytes) travel as {"hex": "..."}.

// The probe's executable, without the system's suffix.
inline constexpr std::string_view PROBE_NAME = "tessaly-media-probe";

// The probe's memory cap: far beyond what the report of any sound file needs, far below what
// the damaged files reach before an allocation fails.
inline constexpr std::uint64_t PROBE_MEMORY_LIMIT = std::uint64_t{2} << 30;

struct ProbeRequest {
    std::string path;
    std::vector<std::string> fields;
};

// {"probe": 1, "memory_limit": N}, N the cap in force in bytes, 0 for none.
std::string probe_greeting(std::uint64_t memory_limit);
// The memory cap a greeting reports; nothing when the line is no greeting.
std::optional<std::uint64_t> parse_probe_greeting(std::string_view line);

// {"path": ..., "fields": [...]}
std::string probe_request(const std::string& path, const std::vector<std::string>& fields);
std::optional<ProbeRequest> parse_probe_request(std::string_view line);

// {"tracks": [{"type": ..., "fields": {...}}, ...]}
std::string probe_response(const std::vector<MediaTrack>& tracks);
std::optional<std::vector<MediaTrack>> parse_probe_response(std::string_view line);

// The probe's response to one request line: the tracks read_media_tracks gives, or no tracks when
// the request cannot be read or anything fails, running out of memory included. Never throws.
std::string answer_probe_request(std::string_view line);

} // namespace tessaly::media
