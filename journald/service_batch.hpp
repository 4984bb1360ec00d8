#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "journald/folder_access.hpp"
#include "platform/linux/journal_protocol.hpp"

namespace tessaly::journald {

// One record of a volume reader, with what decides who may see it.
struct ServiceRecord {
    std::string bytes; // the USN_RECORD_V2 as the reader wrote it
    std::uint64_t file_ref = 0;
    std::uint64_t parent_ref = 0;
    std::optional<std::string> parent_path;
    std::optional<std::string> self_path;      // only when the folder did not resolve
    std::shared_ptr<const AccessChain> folder; // the folder that holds the file
    std::shared_ptr<const AccessChain> self_folder; // the folder that holds it now, for self_path
};

// The records of one read of one volume.
struct Batch {
    std::uint32_t volume = 0;
    std::vector<ServiceRecord> records;
};

// What the readers hand to the sessions.
using HubItem = std::variant<Batch, platform::journal_protocol::VolumeInfo, platform::journal_protocol::VolumeEnded>;

} // namespace tessaly::journald
