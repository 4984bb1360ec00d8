#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tessaly::vips {

// Beside the hash store: what was known of each backup copy when it was made or first read, so
// that listing needs no reading of contents and a verify can tell bit rot from a good copy.
inline constexpr const char* VERSION_INDEX = "vips_versions.json";

// The index that belongs to a hash store: the same folder, VERSION_INDEX.
std::filesystem::path index_beside(const std::string& hash_store);

struct IndexEntry {
    std::string digest; // SHA-256 of the content when it was recorded
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t inode = 0;
    std::string cause;    // "first", "changed", "before restore", "found" (read later)
    bool damaged = false; // a verify found its content no longer matches; told once
};

// The file's status as the index compares it; absent when the path is not a regular file.
std::optional<IndexEntry> status_of(const std::filesystem::path& version);

// The index, read whole at construction and written whole by save(). A missing or damaged index is
// an empty one: everything in it can be worked out again by reading the copies, except the digests
// that a verify checks against. The window's loop, its pages and tessaly-cli may write it at once;
// save() merges with what is on disk, so entries of other writers are kept.
class VersionIndex {
public:
    explicit VersionIndex(std::filesystem::path file);

    // The entry of a copy, keyed by its path as text.
    const IndexEntry* find(const std::string& version) const;
    // The entry only while the copy is as it was recorded (same file, size and time).
    const IndexEntry* current(const std::string& version, const IndexEntry& now) const;
    void put(const std::string& version, IndexEntry entry);
    void forget(const std::string& version);
    const std::map<std::string, IndexEntry>& entries() const { return entries_; }

    // Returns false, with the reason in `error`, when the file could not be written.
    bool save(std::string* error = nullptr);

private:
    std::filesystem::path file_;
    std::map<std::string, IndexEntry> entries_;
    std::map<std::string, bool> changed_; // true: put, false: forgotten
};

} // namespace tessaly::vips
