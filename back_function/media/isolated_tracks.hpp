#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "back_function/media/media_tracks.hpp"

namespace tessaly::media {

// The report of read_media_tracks, read in the probe process (tessaly-media-probe) that the whole
// program shares: started on first use, one file at a time, capped in memory. A file that takes
// longer than the deadline ends the probe and gives no tracks, as does a probe that dies over a
// file; the next file gets a new probe. Where no probe can be started (its executable is not
// there), the file is read in this process. May be called from any thread. Never throws.
std::vector<MediaTrack> read_media_tracks_isolated(const std::string& path,
                                                   const std::vector<std::string>& fields,
                                                   bool* over_budget = nullptr);

// The probe's executable: by default tessaly-media-probe beside the running executable. Setting
// one ends a probe already running; an empty path reads every file in this process.
std::filesystem::path probe_executable();
void set_probe_executable(const std::filesystem::path& program);

// What one file may cost: `budget` of the probe's processor time (0.9 seconds unless set, so that
// a damaged file costs at most a second in all, the probe's replacement included; wall time where
// the system cannot tell processor time), and at most `wall_limit` of wall time, for a probe that
// waits rather than works. The wall limit is never below the budget.
void set_probe_deadline(std::chrono::milliseconds budget,
                        std::chrono::milliseconds wall_limit = std::chrono::seconds(10));

// What became of the reads so far, for diagnostics and tests.
struct ProbeCounts {
    std::uint64_t started = 0;    // probes started
    std::uint64_t answered = 0;   // files the probe answered (with tracks or without)
    std::uint64_t timed_out = 0;  // files that ran over their budget; their probe was ended
    std::uint64_t died = 0;       // files over which the probe died or broke off
    std::uint64_t in_process = 0; // files read in this process, no probe being at hand
};
ProbeCounts probe_counts();

// The system's id of the running probe; 0 when none runs. Readable while a file is being read.
std::int64_t probe_process_id();

} // namespace tessaly::media
