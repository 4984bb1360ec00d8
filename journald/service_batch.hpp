#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "journald/folder_access.hpp"
#include "platform/linux/journal_protocol.hpp"

namespace tessaly::journald {

// The records of one read of one volume, with what decides who may see each. Paths and
// permission chains are kept once per batch and named by index (-1: none), since a read's
// records share few folders.
struct Batch {
    struct Record {
        std::size_t offset = 0, length = 0; // in `bytes`
        std::uint64_t file_ref = 0, parent_ref = 0;
        std::uint32_t reason = 0;
        int parent_path = -1, folder = -1; // the folder that holds the file: its path and chain
    };
    std::uint32_t volume = 0;
    std::string bytes; // the USN_RECORD_V2 records as the reader wrote them
    std::vector<Record> records;
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<const AccessChain>> chains;
};

// What the readers hand to the sessions.
using HubItem =
    std::variant<Batch, platform::journal_protocol::VolumeInfo, platform::journal_protocol::VolumeEnded>;

} // namespace tessaly::journald
