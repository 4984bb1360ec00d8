#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <system_error>

#include "platform/file_io.hpp"

namespace tessaly::platform {

// Receives a file's content in order: bytes as stored, and runs of zeros where the file has holes
// (so a sparse file costs no reading of its holes).
class ContentSink {
public:
    virtual ~ContentSink() = default;
    virtual void data(const char* bytes, std::size_t size) = 0;
    virtual void zeros(std::uint64_t count) = 0;
};

struct ContentRun {
    // invalid_argument when the path is no regular file (is_a_directory for a folder), operation_canceled on
    // a stop
    std::error_code error;
    FileKind kind = FileKind::none;
    std::optional<FileSignature> before; // the file when it was opened
    std::optional<FileSignature> after;  // the file when its content had been read
    // The content moved while it was read: the result is of no version that ever existed.
    bool torn() const { return !before || !after || !(*before == *after); }
};

// Streams the whole content of a regular file into `sink`. The file is opened without blocking
// and only when it is a regular file, so a FIFO or a device never stalls the reader.
ContentRun read_content(const std::filesystem::path& path, ContentSink& sink, std::stop_token stop = {});

// A copy being made under a hidden name in its destination folder. It is locked while this object
// lives, so that remove_stale_copies() never takes it for a leftover, and removed unless committed.
class PartialCopy {
public:
    PartialCopy() = default;
    PartialCopy(PartialCopy&& other) noexcept;
    PartialCopy& operator=(PartialCopy&&) = delete;
    PartialCopy(const PartialCopy&) = delete;
    ~PartialCopy();

    ContentRun run;
    const std::filesystem::path& path() const { return path_; }
    // Gives the copy its final name, never replacing what is there (std::errc::file_exists), with
    // the source's access and modification times as they were before the copy read it: reading
    // the copy to check it moves its access time on.
    std::error_code commit(const std::filesystem::path& final_path);
    // Reads the copy as written, from `offset`, through the handle that holds it: Windows refuses
    // any other open of a file held with delete access but no delete sharing. Returns the bytes
    // read, 0 at the copy's end or on an error (set in `error`).
    std::size_t read_back(std::uint64_t offset, char* into, std::size_t size, std::error_code& error) const;
    // Deletes the source the copy was read from, but only while it is still the file the copy read:
    // the same file at `from`, with the size, modification and change times it had when the copy
    // opened it. A source written to since then stays, and the result is still_being_written().
    // The source stays open from the start of the copy, so its identity cannot be recycled meanwhile.
    std::error_code remove_source(const std::filesystem::path& from);

private:
    friend PartialCopy copy_content(const std::filesystem::path&, const std::filesystem::path&, ContentSink&,
                                    std::stop_token);
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;        // the open, locked copy
    std::intptr_t source_handle_ = -1; // the source, open since the copy began
    bool committed_ = false;
    // The source's access and modification times, seconds and nanoseconds, where the system
    // needs them again at commit.
    std::int64_t source_times_[4] = {0, 0, 0, 0};
};

// Copies a regular file into a hidden new file in `folder`, with its holes kept as holes, its
// permissions and its modification time; a cloning file system shares the blocks instead. `sink`
// receives the content the copy holds, so the caller can check it before committing. On any
// failure (see run.error) nothing of the copy is left.
PartialCopy copy_content(const std::filesystem::path& from, const std::filesystem::path& folder,
                         ContentSink& sink, std::stop_token stop = {});

// The hidden name prefix of copies being made; a file of that name is complete only once renamed.
inline constexpr const char* PARTIAL_COPY_PREFIX = ".tessaly-part-";

// A fresh hidden name for a copy being made in `folder`.
std::filesystem::path partial_copy_name(const std::filesystem::path& folder);

// Removes the partial copies in `folder` that no running copy is writing: the leftovers of a
// copy that was killed. Returns how many it removed.
int remove_stale_copies(const std::filesystem::path& folder);

} // namespace tessaly::platform
