#include "platform/file_io.hpp"

#include <random>
#include <string>

#include <windows.h>

#include "platform/windows/replace_file.hpp"
#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

// Has to be called before another system call, such as one that closes a handle, can change the
// error.
std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

} // namespace

namespace {

// The file a symbolic link leads to, so that the link itself stays; `target` when it is no link.
std::filesystem::path resolve_links(const std::filesystem::path& target) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return target;
    windows::Handle file(CreateFileW(target.c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return target;
    std::wstring final_path(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(file.get(), final_path.data(),
                                              static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED);
    if (n == 0 || n >= final_path.size()) return target;
    final_path.resize(n);
    return std::filesystem::path(final_path);
}

} // namespace

namespace windows {

std::error_code write_file_atomically_with(const std::filesystem::path& link_or_file, std::string_view bytes,
                                           const ReplaceCall& replace) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // A whole path: ReplaceFileW makes its own temporary beside the replaced file, and Wine's
    // finds no folder in a bare name ("Directory name invalid").
    std::error_code absolute_ec;
    auto target = std::filesystem::absolute(resolve_links(link_or_file), absolute_ec);
    if (absolute_ec) target = resolve_links(link_or_file);
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
    const auto temp = dir / (L"." + target.filename().wstring() + L".tmp-" + std::to_wstring(rng()));
    std::error_code ec;
    {
        Handle out(
            CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid()) return last_error();
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            if (!WriteFile(out.get(), p, chunk, &written, nullptr)) {
                ec = last_error();
                break;
            }
            p += written;
            left -= written;
        }
        if (!ec && !FlushFileBuffers(out.get())) ec = last_error();
    }
    if (ec) {
        DeleteFileW(temp.c_str());
        return ec;
    }
    // ReplaceFileW keeps the replaced file's security descriptor and attributes; a new file is a move.
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
        ec = last_error();
        DeleteFileW(temp.c_str());
        return ec;
    }
    if (replace(target.c_str(), temp.c_str())) return {};
    const DWORD err = GetLastError();
    ec = {static_cast<int>(err), std::system_category()};
    if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT || err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // Without a backup name the replaced file is gone (1176) or lives on under a name of the
        // system's (1177), and the target's name is free: the new content exists only in the
        // temporary, which goes into place or, when even that fails, stays. It is never deleted.
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
        return ec;
    }
    // Any other failure leaves both files under their own names: the target is whole.
    DeleteFileW(temp.c_str());
    return ec;
}

} // namespace windows

std::error_code write_file_atomically(const std::filesystem::path& link_or_file, std::string_view bytes) {
    return windows::write_file_atomically_with(
        link_or_file, bytes, [](LPCWSTR replaced, LPCWSTR replacement) {
            return ReplaceFileW(replaced, replacement, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr);
        });
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the call refuses an existing target; without
    // MOVEFILE_COPY_ALLOWED it refuses another volume, which the caller handles by copying.
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
    // The two cases a caller can act on become portable codes; other errors keep their Windows
    // number.
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    if (err == ERROR_NOT_SAME_DEVICE) return std::make_error_code(std::errc::cross_device_link);
    return {static_cast<int>(err), std::system_category()};
}

namespace {

FileKind kind_of_handle(HANDLE file) {
    switch (GetFileType(file)) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        // A folder handle also reports FILE_TYPE_DISK, so only the attribute tells the two apart.
        // If the query fails, the answer is regular.
        if (GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return FileKind::directory;
        return FileKind::regular;
    }
    case FILE_TYPE_PIPE:
        return FileKind::fifo;
    case FILE_TYPE_CHAR:
        return FileKind::character_device;
    // Includes the unknown type, which GetFileType also returns when it fails.
    default:
        return FileKind::other;
    }
}

// Opened for attributes only, which never waits on a pipe's other end.
windows::Handle open_for_query(const std::filesystem::path& path) {
    // The backup flag is needed to open a folder. Links are followed, so the answers are about the
    // file a link leads to.
    return windows::Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::int64_t filetime_ns(LARGE_INTEGER t) {
    return static_cast<std::int64_t>(t.QuadPart) * 100;
}

} // namespace

// none stands for every failed open, so a path that exists but refuses access gets it too.
FileKind file_kind(const std::filesystem::path& path) {
    const windows::Handle file = open_for_query(path);
    return file.valid() ? kind_of_handle(file.get()) : FileKind::none;
}

// Fills the same fields as signature_of() in file_content.cpp, so the two must be changed together
// if their results are to be compared. nullopt when the open or either query fails.
std::optional<FileSignature> file_signature(const std::filesystem::path& path) {
    const windows::Handle file = open_for_query(path);
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    FileSignature s;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modified_ns = filetime_ns(basic.LastWriteTime);
    s.changed_ns = filetime_ns(basic.ChangeTime);
    return s;
}

RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    RegularFileRead result;
    {
        const windows::Handle probe = open_for_query(path);
        if (!probe.valid()) {
            result.error = last_error();
            return result;
        }
        result.kind = kind_of_handle(probe.get());
    }
    if (result.kind != FileKind::regular) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    windows::Handle in(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        result.error = last_error();
        return result;
    }
    LARGE_INTEGER size{};
    if (kind_of_handle(in.get()) != FileKind::regular || !GetFileSizeEx(in.get(), &size)) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
        result.error = std::make_error_code(std::errc::file_too_large);
        return result;
    }
    std::string bytes;
    char piece[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), piece, sizeof piece, &got, nullptr)) {
            result.error = last_error();
            return result;
        }
        if (got == 0) break;
        bytes.append(piece, got);
        if (bytes.size() > max_bytes) {
            result.error = std::make_error_code(std::errc::file_too_large);
            return result;
        }
    }
    result.bytes = std::move(bytes);
    return result;
}

} // namespace tessaly::platform
