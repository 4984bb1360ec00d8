#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaly::platform {

// The raw answer of the system for a file reference number, before any caching.
struct FileIdAnswer {
    enum class Failure { None, Open, Name };
    std::optional<std::string> path; // full path, drive first, no \\?\ prefix
    Failure failure = Failure::None; // which step failed: opening by ID or naming the handle
    long error_code = 0;
    std::string error_text;
};

// Opens a file or folder of one volume by its reference number and names it.
class FileIdLookup {
public:
    virtual ~FileIdLookup() = default;
    virtual FileIdAnswer lookup(std::uint64_t file_id) = 0;
    // False when the answers come from a resolver elsewhere that already caches them (the
    // journal service), so a second cache here would only keep them stale for longer.
    virtual bool cacheable() const { return true; }
};

// The outcome of one read of a change journal.
struct JournalRead {
    enum class Status {
        Data,    // `bytes` meaningful bytes are in the buffer (8 or fewer: no records)
        Retry,   // the read failed, issue it again from the same position
        Refused, // the journal refuses further reads: the reader ends
        Stopped, // a stop was requested while waiting
        Gone,    // the volume is no longer mounted: the reader ends, and nothing is amiss
    };
    Status status = Status::Data;
    std::size_t bytes = 0;
    std::vector<std::string> messages; // console lines without the thread's prefix
};

// One volume's change journal: records come out as USN_RECORD_V2 read buffers.
class VolumeJournal {
public:
    virtual ~VolumeJournal() = default;
    // Asks for the journal's identity and current end, where reading starts. Empty on
    // success, else the console lines of the failure.
    virtual std::vector<std::string> query() = 0;
    // Waits for records and reads them into `buffer`. A stop ends the wait with Stopped.
    virtual JournalRead read(std::span<std::byte> buffer, std::stop_token stop) = 0;
    // The next read starts at this USN (the first 8 bytes of the last read).
    virtual void set_start_usn(std::uint64_t usn) = 0;
    // The reference-number lookup bound to this volume; lives as long as the journal.
    virtual FileIdLookup& file_ids() = 0;
};

struct JournalOpening {
    std::unique_ptr<VolumeJournal> journal; // empty on failure
    std::vector<std::string> messages;      // the failure's console lines
};

struct Partition {
    std::string device;           // C:\ on Windows, the mount point on Linux
    std::string fs_type;          // NTFS, ext4, FAT32, ...
    bool journal_capable = false; // a file system that can carry a change journal
};

struct PartitionList {
    std::optional<std::vector<Partition>> partitions; // empty when the list is unavailable
    std::string error;
};

struct JournalProbe {
    enum class Result { Found, NotFound, Error };
    Result result = Result::NotFound;
    std::string error; // for Error: why the probe could not run at all
};

// The journal facilities of the running system, behind one object so tests can substitute them.
class JournalSystem {
public:
    virtual ~JournalSystem() = default;
    virtual PartitionList list_partitions() = 0;
    virtual JournalProbe probe(const std::string& drive) = 0;
    virtual JournalOpening open(const std::string& volume) = 0;
    // True where drives are letters and paths use backslashes (Windows).
    virtual bool drive_letters() const = 0;
};

JournalSystem& system_journals();

// Names the calling thread for debuggers and process lists (shortened where the system limits it).
void set_current_thread_name(const std::string& name);

} // namespace tessaly::platform
