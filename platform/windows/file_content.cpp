/*
 * Reads a regular file piece by piece into a sink and, for a copy, writes the same bytes to a
 * temporary file in a given folder. Both ways go through open_regular and pump and take a
 * signature of the source before and after, so that a change during the run shows. copy_content
 * returns a PartialCopy that owns the open handles of copy and source: read_back rereads the copy,
 * commit gives it its final name, and remove_source then deletes an unchanged original. Without a
 * commit the destructor deletes the copy; remove_stale_copies clears leftovers that no destructor
 * reached.
 */
#include "platform/file_content.hpp"

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

constexpr DWORD PIECE = 1u << 20;

// Has to run before another system call can replace the thread's error code.
std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::optional<FileSignature> signature_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file, &info) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return std::nullopt;
    FileSignature s;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modified_ns = static_cast<std::int64_t>(basic.LastWriteTime.QuadPart) * 100;
    s.changed_ns = static_cast<std::int64_t>(basic.ChangeTime.QuadPart) * 100;
    return s;
}

// The kind is asked before the file is opened for reading, so a pipe's other end is never awaited.
windows::Handle open_regular(const std::filesystem::path& path, ContentRun& run) {
    run.kind = file_kind(path);
    if (run.kind != FileKind::regular) {
        run.error = run.kind == FileKind::none ? std::make_error_code(std::errc::no_such_file_or_directory)
                    : run.kind == FileKind::directory ? std::make_error_code(std::errc::is_a_directory)
                                                      : std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // Everything is shared, so programs that write, rename or delete the file are not held up; the
    // signatures are there to show such a change.
    windows::Handle in(CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.valid()) {
        run.error = last_error();
        return {};
    }
    // The name may lead elsewhere since file_kind looked, so the open handle is asked again.
    if (GetFileType(in.get()) != FILE_TYPE_DISK) {
        run.error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // Taken from the handle, thus of the file actually read. If it fails, before stays empty and
    // remove_source refuses.
    run.before = signature_of(in.get());
    return in;
}

// Holes are not looked for here: the copy is written whole.
std::error_code pump(HANDLE in, HANDLE out, ContentSink& sink, std::stop_token stop) {
    std::vector<char> buffer(PIECE);
    for (;;) {
        // Checked once per piece of 1 MiB, so a stop takes effect after the current piece at the
        // latest.
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), PIECE, &got, nullptr)) return last_error();
        if (got == 0) return {};
        sink.data(buffer.data(), got);
        if (out) {
            DWORD written = 0;
            if (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) return last_error();
        }
    }
}

} // namespace

ContentRun read_content(const std::filesystem::path& path, ContentSink& sink, std::stop_token stop) {
    ContentRun run;
    windows::Handle in = open_regular(path, run);
    if (!in.valid()) return run;
    run.error = pump(in.get(), nullptr, sink, stop);
    run.after = signature_of(in.get());
    return run;
}

std::filesystem::path partial_copy_name(const std::filesystem::path& folder) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    return folder / (std::string(PARTIAL_COPY_PREFIX) + std::to_string(rng()));
}

// The moved-from object is left with -1 in both handles, so its destructor closes and deletes
// nothing.
PartialCopy::PartialCopy(PartialCopy&& other) noexcept
    : run(std::move(other.run)), path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)),
      source_handle_(std::exchange(other.source_handle_, -1)), committed_(other.committed_) {}

PartialCopy::~PartialCopy() {
    if (source_handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(source_handle_));
    if (handle_ == -1) return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (!committed_) {
        // The deletion takes effect as the handle closes below; it needs the DELETE right that
        // copy_content asks for.
        FILE_DISPOSITION_INFO dispose{TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
    }
    CloseHandle(file);
}

std::error_code PartialCopy::commit(const std::filesystem::path& final_path) {
    // A failed or stopped run is never given the final name.
    if (handle_ == -1 || run.error)
        return run.error ? run.error : std::make_error_code(std::errc::bad_file_descriptor);
    // Renamed through the open handle: no other process may delete or rename the copy meanwhile.
    const std::wstring target = final_path.wstring();
    // The structure already holds one character, so the block has room to spare. FileNameLength
    // counts bytes without an ending null: 3 characters give 6.
    std::vector<char> block(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
    // An existing file is not replaced: the caller gets file_exists and may commit again under
    // another name.
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), info->FileNameLength);
    if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileRenameInfo, info,
                                    static_cast<DWORD>(block.size()))) {
        const DWORD err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
            return std::make_error_code(std::errc::file_exists);
        return {static_cast<int>(err), std::system_category()};
    }
    // From here on the destructor keeps the file. handle_ stays open, so read_back works after a
    // commit too.
    committed_ = true;
    path_ = final_path;
    return {};
}

std::size_t PartialCopy::read_back(std::uint64_t offset, char* into, std::size_t size,
                                   std::error_code& error) const {
    error.clear();
    if (handle_ == -1) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    // A positioned read: the handle's own file pointer plays no part.
    OVERLAPPED at{};
    // An offset of 5 GiB, 5,368,709,120, splits into high 1 and low 1,073,741,824.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // At most 1 MiB comes back per call, so a larger range takes several; 0 without an error is
    // the end of the file.
    const DWORD want = size > PIECE ? PIECE : static_cast<DWORD>(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into, want, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        error = last_error();
        return 0;
    }
    return got;
}

std::error_code PartialCopy::remove_source(const std::filesystem::path& from) {
    // committed_ is not looked at here, so the caller has to commit first; otherwise the
    // destructor would remove the copy as well.
    if (source_handle_ == -1 || !run.before) return std::make_error_code(std::errc::bad_file_descriptor);
    // The handle held since the copy began tells of writes through any handle; a second one, opened
    // by name with the right to delete, tells that the name still leads to that file. It shares no
    // writing: it cannot be opened while anyone has the file open for writing (a download that
    // pauses), and while it is open, nobody can open the file for writing.
    windows::Handle named(CreateFileW(from.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!named.valid())
        return GetLastError() == ERROR_SHARING_VIOLATION ? still_being_written() : last_error();
    // Compared only now that nobody can open the file for writing, so no new writer comes between
    // the comparison and the deletion.
    const auto held = signature_of(reinterpret_cast<HANDLE>(source_handle_));
    const auto by_name = signature_of(named.get());
    if (!held || !by_name || !(*held == *run.before) || !(*by_name == *run.before))
        return still_being_written();
    // Deleted through the second handle, as the first was opened for reading only.
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!SetFileInformationByHandle(named.get(), FileDispositionInfo, &dispose, sizeof dispose))
        return last_error();
    // The file goes when its last handle closes: this one's, and then ours from the copy.
    CloseHandle(reinterpret_cast<HANDLE>(source_handle_));
    source_handle_ = -1;
    return {};
}

PartialCopy copy_content(const std::filesystem::path& from, const std::filesystem::path& folder,
                         ContentSink& sink, std::stop_token stop) {
    PartialCopy copy;
    windows::Handle in = open_regular(from, copy.run);
    if (!in.valid()) return copy;
    HANDLE out = INVALID_HANDLE_VALUE;
    // Only a name already taken leads to another try, up to 16 in all; CREATE_NEW never opens an
    // existing file.
    for (int attempt = 0; attempt < 16 && out == INVALID_HANDLE_VALUE; ++attempt) {
        copy.path_ = partial_copy_name(folder);
        // No sharing of delete: remove_stale_copies() cannot take a copy while it is made.
        out = CreateFileW(copy.path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (out == INVALID_HANDLE_VALUE) {
        copy.run.error = last_error();
        return copy;
    }
    // Handed over before the first write, so from here the destructor removes the copy after an
    // error, a stop or an exception from the sink.
    copy.handle_ = reinterpret_cast<std::intptr_t>(out);
    copy.run.error = pump(in.get(), out, sink, stop);
    // The source's times are carried over after the last write, which would itself move the
    // last-write time.
    FILE_BASIC_INFO times{};
    if (!copy.run.error && GetFileInformationByHandleEx(in.get(), FileBasicInfo, &times, sizeof times)) {
        times.FileAttributes = 0;
        times.ChangeTime.QuadPart = 0;
        if (!SetFileInformationByHandle(out, FileBasicInfo, &times, sizeof times))
            copy.run.error = last_error();
    }
    copy.run.after = signature_of(in.get());
    copy.source_handle_ = reinterpret_cast<std::intptr_t>(in.release());
    return copy;
}

// Returns how many copies were deleted; a folder that cannot be opened gives 0.
int remove_stale_copies(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.path().filename().string().starts_with(PARTIAL_COPY_PREFIX)) continue;
        // A copy being made is open without delete sharing, so only a leftover can go.
        if (DeleteFileW(entry.path().c_str())) ++removed;
    }
    return removed;
}

} // namespace tessaly::platform
