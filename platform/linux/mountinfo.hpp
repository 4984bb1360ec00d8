#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/volume_journal.hpp"

namespace tessaly::platform::linux_journal {

struct MountEntry {
    std::string device_number; // major:minor
    std::string root;          // the folder of the file system mounted here ("/" for a whole one)
    std::string mount_point;
    std::string fs_type;
    std::string source;
};

// The lines of /proc/self/mountinfo, with the octal escapes (\040 for a blank) undone.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The local volumes among them, once per file system and in the text's order: whole file systems
// mounted from a device (or of a local kind), each marked whether it can keep a journal here,
// that is whether it hands out file handles.
std::vector<Partition> partitions_from_mountinfo(std::string_view text);

} // namespace tessaly::platform::linux_journal
