#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tessaly::platform {

// What tells one file from another and a changed file from an unchanged one: the volume and the
// file's number on it, its size and its modification time. A rename within a volume keeps all four.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0; // nanoseconds since the Unix epoch
    bool directory = false;

    bool operator==(const FileIdentity&) const = default;
    // The same file, whatever became of its content.
    bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// The identity of the entry at `path` itself (a link is not followed). Absent when nothing is
// there or its status cannot be read, with the reason in `error` when one is given.
std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path,
                                               std::error_code* error = nullptr);

} // namespace tessaly::platform
