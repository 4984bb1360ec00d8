#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessaly::platform::linux_journal {

// Gives the file handles that fanotify reports 64-bit numbers, in the role of NTFS file
// reference numbers, and finds the handle again for a number. Two generations bound the
// memory: when the newer one is full it becomes the older one and the oldest is forgotten.
class HandleTable {
public:
    explicit HandleTable(std::size_t generation_size = 131072)
        : limit_(generation_size == 0 ? 1 : generation_size) {}

    std::uint64_t id_for(int handle_type, std::span<const unsigned char> bytes);
    // The handle as (type, bytes) packed in a string: 4 bytes of type, then the handle's bytes.
    std::optional<std::string> handle_for(std::uint64_t id) const;
    std::size_t size() const { return current_.ids.size() + previous_.ids.size(); }

private:
    struct Generation {
        std::unordered_map<std::string, std::uint64_t> ids;
        std::unordered_map<std::uint64_t, std::string> keys;
    };
    std::size_t limit_;
    Generation current_, previous_;
    std::uint64_t next_ = 1;
};

struct Translation {
    std::size_t consumed = 0;     // bytes of fanotify events turned into records
    std::size_t written = 0;      // bytes of records written
    bool overflow = false;        // the kernel's queue overflowed: events were lost
    std::vector<int> descriptors; // file descriptors the consumed events carried, for the caller to close
};

// Turns fanotify events (reported with FAN_REPORT_DFID_NAME_TARGET) into USN_RECORD_V2 records:
// a creation into FILE_CREATE|CLOSE, a deletion into FILE_DELETE|CLOSE, a rename into a
// RENAME_OLD_NAME and a RENAME_NEW_NAME record; a merged creation and deletion gives both, in
// that order; an attribute change of a folder gives SECURITY_CHANGE|CLOSE (of a file, nothing).
// Folders carry the directory attribute. Stops before an event whose records do
// not fit into `out`, so the caller can hand in the rest later.
Translation translate_fanotify_events(std::span<const std::byte> events, HandleTable& handles,
                                      std::uint64_t& next_usn, std::uint64_t filetime_now,
                                      std::span<std::byte> out);

// One USN_RECORD_V2 in the journal's layout, for other sources of records (the home-folder watcher).
struct UsnRecordFields {
    std::uint32_t reason = 0;
    std::uint64_t file_ref = 0;
    std::uint64_t parent_ref = 0;
    bool directory = false;
};
// Writes the record with `name` (a file name's bytes) at the start of `out`; returns its length,
// or 0 when it does not fit.
std::size_t write_usn_record(std::span<std::byte> out, const UsnRecordFields& fields, std::string_view name,
                             std::uint64_t usn, std::uint64_t filetime);

// The current time as a FILETIME (100-ns units since 1601-01-01 UTC).
std::uint64_t filetime_now();

} // namespace tessaly::platform::linux_journal
