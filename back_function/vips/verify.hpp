#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"

namespace tessaly::vips {

struct VerifyOptions {
    std::string hash_store = "vips_hashes.json"; // the index of copies lies beside it
    std::stop_token stop;                        // looked at between pieces of every copy
    // Told after each copy: copies read so far and their number.
    std::function<void(std::size_t, std::size_t)> progress;
};

struct VerifyFinding {
    std::string file;        // the tracked file
    std::string version;     // the copy
    std::string problem;     // for people
    bool first_time = false; // not found by an earlier verify
};

struct VerifyReport {
    std::size_t checked = 0;    // copies read whole
    std::size_t unrecorded = 0; // copies without a digest from when they were made: recorded now
    std::uint64_t bytes = 0;
    std::vector<VerifyFinding> findings; // damaged or unreadable copies
    bool stopped = false;
    // The history line of each finding told for the first time, by tracked file.
    std::map<std::string, std::vector<std::string>> history_events;
};

// Reads every version of every tracked file again and compares it with the digest recorded when
// it was made. A copy that no longer matches (bit rot, a truncated or overwritten copy) or cannot
// be read is a finding; each is marked in the index, so that later verifies count it without
// telling it again. Copies that are gone leave the index. `files` holds each tracked path with
// its record.
VerifyReport verify_versions(const std::vector<std::pair<std::string, config::Json>>& files,
                             const VerifyOptions& options = {});

} // namespace tessaly::vips
