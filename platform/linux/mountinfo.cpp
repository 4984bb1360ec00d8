#include "platform/linux/mountinfo.hpp"

#include <algorithm>
#include <set>

namespace tessaly::platform::linux_journal {

namespace {

std::string unescape(std::string_view field) {
    const auto oct = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && oct(field[i + 1]) && oct(field[i + 2]) &&
            oct(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        if (j > i) fields.push_back(line.substr(i, j - i));
        i = j;
    }
    return fields;
}

// Disk file systems that hand out file handles, which the journal and the resolver need.
const std::set<std::string, std::less<>> HANDLE_FILE_SYSTEMS = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "nilfs2", "bcachefs", "zfs", "ntfs3"};
// Other local disk file systems: listed, but they keep no journal here.
const std::set<std::string, std::less<>> OTHER_LOCAL_FILE_SYSTEMS = {
    "vfat", "msdos", "exfat", "ntfs", "fuseblk", "hfsplus", "iso9660", "udf", "squashfs"};

} // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto fields = split_fields(line);
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (fields.size() < 6 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        MountEntry e;
        e.device_number = std::string(fields[2]);
        e.root = unescape(fields[3]);
        e.mount_point = unescape(fields[4]);
        e.fs_type = unescape(*(dash + 1));
        e.source = unescape(*(dash + 2));
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<Partition> partitions_from_mountinfo(std::string_view text) {
    std::vector<Partition> partitions;
    std::set<std::string> seen_devices;
    for (const auto& e : parse_mountinfo(text)) {
        const bool handles = HANDLE_FILE_SYSTEMS.contains(e.fs_type);
        const bool local =
            handles || OTHER_LOCAL_FILE_SYSTEMS.contains(e.fs_type) || e.source.starts_with("/dev/");
        // A bind mount of a subfolder, or a second mount of the same file system, would
        // report the same changes twice and under other names.
        if (!local || e.root != "/" || !seen_devices.insert(e.device_number).second) continue;
        partitions.push_back(Partition{e.mount_point, e.fs_type, handles});
    }
    return partitions;
}

} // namespace tessaly::platform::linux_journal
