/*
 * Opens a disk file for reading and owns its handle until close, destruction or a move to another
 * object. open is where the checks happen: it refuses folders and whatever is not on a disk before
 * an object exists. A handle_ of -1 means that nothing is owned.
 */
#include "platform/regular_file.hpp"

#include <utility>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path, std::error_code* error) {
    const auto fail = [&](DWORD code) -> std::optional<ReadOnlyFile> {
        if (error) *error = std::error_code(static_cast<int>(code), std::system_category());
        return std::nullopt;
    };
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(GetLastError());
    // CreateFileW without backup semantics would report a folder as access denied; testing first
    // gives a clearer error.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(ERROR_DIRECTORY);
    windows::Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail(GetLastError());
    // Only files on a disk: a console, a pipe or a device is refused.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(ERROR_INVALID_FUNCTION);
    // The size is that of the moment of opening; writers are still admitted, so it may change
    // later.
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return fail(GetLastError());
    // release() gives up ownership, so the local wrapper does not close the handle that the new
    // object keeps.
    return ReadOnlyFile(reinterpret_cast<std::intptr_t>(file.release()),
                        static_cast<std::uint64_t>(size.QuadPart), path);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    // On self-assignment, close() would destroy the very handle to be kept.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

void ReadOnlyFile::close() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

std::optional<std::size_t> ReadOnlyFile::read(void* buffer, std::size_t count) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count: a request of 4 GiB would be cut to 0 and look like the end of
    // the file. At most 1 GiB is read per call, so callers must accept short reads.
    const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) return std::nullopt;
    return static_cast<std::size_t>(got);
}

// Moving past the end succeeds, and the next read then returns 0 bytes.
bool ReadOnlyFile::seek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN) != 0;
}

std::filesystem::path ReadOnlyFile::reopen_path() const {
    // Folders on Windows hold no pipes or devices; the checked path itself serves.
    return path_;
}

} // namespace tessaly::platform
