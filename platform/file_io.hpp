#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaly::platform {

// Replaces the file at `target` with `bytes` so that readers see either the old or the new content:
// a temporary file in the same folder is written, flushed to disk and renamed over the target.
// A symbolic link stays a link: the file it leads to is the one replaced. The replaced file's
// permissions and owner are kept. On failure the previous file is left whole and the temporary
// file is removed, unless the system's replace failed halfway with the temporary as the only copy
// (Windows): then it is moved into place, or kept where it is when even that fails.
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Renames `from` to `to` only when nothing exists at `to`; an existing target gives
// std::errc::file_exists and is left untouched. Fails with std::errc::cross_device_link across volumes.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A file that changed while it was copied or before its source could go: a download or a program
// still writing it. The message is for people; compare with is_still_being_written().
std::error_code still_being_written();
// The form a move gives: "not moved: the file is still being written".
std::error_code not_moved_still_being_written();
bool is_still_being_written(const std::error_code& ec);

// What a path names, links followed.
enum class FileKind { none, regular, directory, fifo, socket, character_device, block_device, other };

// "a regular file", "a FIFO", "a folder", ... for messages.
std::string_view describe(FileKind kind);

// The kind of what `path` names; FileKind::none when nothing (or a broken link) is there.
FileKind file_kind(const std::filesystem::path& path);

// Who a file is and when it last changed, links followed; equal only when neither its identity,
// its size nor its modification and change times moved.
struct FileSignature {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileSignature&) const = default;
};
std::optional<FileSignature> file_signature(const std::filesystem::path& path);

// A whole file read by read_regular_file.
struct RegularFileRead {
    FileKind kind = FileKind::none; // what the path named
    std::error_code error;          // invalid_argument when not a regular file, file_too_large past the limit
    std::string bytes;
};

// Reads a whole regular file of at most `max_bytes`. Anything else (a FIFO, a device, a socket,
// a folder) is refused before it is opened, and the file is opened without blocking, so a reader
// never hangs on it or reads without end.
RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

} // namespace tessaly::platform
