#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/vips/version_index.hpp"

namespace tessaly::vips {

// The time stamp of a backup name, "{base}_{YYYYmmdd_HHMMSS}{ext}" or, for a copy that had to
// take a free name, "{base}_{YYYYmmdd_HHMMSS}_{n}{ext}". Absent for any other name.
struct VersionName {
    std::string timestamp; // "20250131_235959"
    int counter = 0;       // the n of a free name, 0 for none
    std::string label() const { return counter ? timestamp + "_" + std::to_string(counter) : timestamp; }
};
std::optional<VersionName> parse_version_name(std::string_view file_name, std::string_view version_name);

// "20250131_235959" as seconds of the wall clock it shows (read as if it were UTC), so that
// time stamps and the local clock's "now" can be compared without a time zone.
std::optional<std::int64_t> wall_seconds(std::string_view timestamp);
// The local clock's reading of now, as wall seconds.
std::int64_t wall_now();

struct Version {
    std::string path; // the copy
    VersionName name;
    std::int64_t wall = 0; // wall seconds of its time stamp
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::string digest;   // empty when it could not be read
    std::string cause;    // how it came to be, for people
    bool damaged = false; // a verify found it no longer matches its digest
    bool shared = false;  // its content is stored once with an earlier version (a hard link)
};

struct VersionList {
    std::string file;
    std::string folder;              // the destination the versions are in
    std::vector<Version> versions;   // oldest first
    std::uint64_t logical_bytes = 0; // the sizes added up
    std::uint64_t stored_bytes = 0;  // each stored content once (hard links counted once)
    std::string error;               // the folder could not be listed
};

struct ListOptions {
    // Read the copies the index does not know yet, and record them. Off: their digest stays empty.
    bool read_unknown = true;
    std::stop_token stop;
};

// The versions of a tracked file: the copies in its record's destination named after it, with
// what the index knows of each, and "which change made it" from the history events.
VersionList list_versions(const std::string& file, const config::Json& record, VersionIndex& index,
                          const ListOptions& options = {});

// The versions of many files at once, each backup folder read once however many files share it.
std::vector<VersionList> list_all_versions(const std::vector<std::pair<std::string, config::Json>>& files,
                                           VersionIndex& index, const ListOptions& options = {});

// The cause as it is shown: "first check", "content changed", "kept before a restore", ...
std::string cause_text(std::string_view cause);

// One version as a JSON object (tessaly-cli --json).
config::Json version_json(const Version& version);

} // namespace tessaly::vips
