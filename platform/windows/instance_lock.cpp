#include "platform/instance_lock.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

using windows::Handle;

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

} // namespace

InstanceLock::Attempt InstanceLock::take(const std::filesystem::path& file) {
    const std::wstring name = file.wstring();
    // A holder that lets go marks the file for deletion first: such a file cannot be opened
    // again (access denied), and whoever locked it just before finds it is no longer the file
    // under the name; both try again on what is there now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        Handle h(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) {
            const DWORD why = GetLastError();
            // Held without sharing: by an earlier Tessaly (its lock file shared reading only)
            // or, for a moment, by a scanner; after the retries it counts as held.
            if (why == ERROR_SHARING_VIOLATION && attempt == 99) return {nullptr, true, {}};
            if ((why == ERROR_ACCESS_DENIED || why == ERROR_SHARING_VIOLATION) && attempt < 99) {
                Sleep(10);
                continue;
            }
            return {nullptr, false, {static_cast<int>(why), std::system_category()}};
        }
        OVERLAPPED whole{};
        if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
            const DWORD why = GetLastError();
            if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) return {nullptr, true, {}};
            return {nullptr, false, {static_cast<int>(why), std::system_category()}};
        }
        Handle named(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (named.valid() && same_file(h.get(), named.get()))
            return {std::unique_ptr<InstanceLock>(
                        new InstanceLock(file, reinterpret_cast<std::intptr_t>(h.release()))),
                    false,
                    {}};
    }
    return {nullptr, false, std::make_error_code(std::errc::resource_unavailable_try_again)};
}

InstanceLock::~InstanceLock() {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(h); // the lock goes with the handle
}

} // namespace tessaly::platform
