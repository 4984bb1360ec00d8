#pragma once

#include <string>
#include <vector>

#include "platform/volume_journal.hpp"

namespace tessaly::journal {

// The volumes with a journal, in the partition list's order, each with the device text trimmed
// of trailing backslashes (C:\ gives C:). Writes the discovery's console lines (with
// `debug_mode`), including why none was found; empty then.
std::vector<platform::Partition> discover_volumes(platform::JournalSystem& system, bool debug_mode);

// "Drive-" and the drive without its trailing colon and backslashes ("Drive-C", "Drive-/home").
std::string reader_thread_name(const std::string& drive);

} // namespace tessaly::journal
