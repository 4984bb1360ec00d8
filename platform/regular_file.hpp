#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tessaly::platform {

// A regular file opened for reading only. A path that names anything else (a FIFO, a socket, a
// device, a folder) is refused from its status before any open, so that reading the files of a
// folder never blocks on a pipe or touches a device; the open itself never blocks either.
class ReadOnlyFile {
public:
    // Absent, with the reason in `error` when one is given, when the path is no regular file or
    // cannot be opened. Links are followed.
    static std::optional<ReadOnlyFile> open(const std::filesystem::path& path,
                                            std::error_code* error = nullptr);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    std::uint64_t size() const { return size_; }
    // Up to `count` bytes from the current position; 0 at the end; absent on a read error.
    std::optional<std::size_t> read(void* buffer, std::size_t count);
    bool seek(std::uint64_t offset);

    // A path that opens this very file while this object lives, for a library that opens files
    // by name (on Linux /proc/self/fd/N, so a file swapped for a pipe meanwhile is never met).
    std::filesystem::path reopen_path() const;

private:
    ReadOnlyFile(std::intptr_t handle, std::uint64_t size, std::filesystem::path path)
        : handle_(handle), size_(size), path_(std::move(path)) {}
    void close();

    std::intptr_t handle_ = -1; // the system's descriptor or handle
    std::uint64_t size_ = 0;
    std::filesystem::path path_;
};

} // namespace tessaly::platform
