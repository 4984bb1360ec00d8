#include "platform/windows/handle_facts.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

#include <winternl.h>

namespace tessaly::platform::windows {
namespace {

constexpr ULONGLONG SERIAL_KEPT_MS = 5000;
constexpr std::size_t MOST_FOLDERS_KEPT = 4096;

struct KeptSerial {
    DWORD serial;
    ULONGLONG asked_at;
};

std::mutex serials_lock;
std::unordered_map<std::wstring, KeptSerial> serials; // by the folder's absolute path

// The folder that holds `path`, absolute, so that a change of working folder cannot mix two
// folders up; empty when there is none to name.
std::wstring folder_key(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return {};
    // "C:\mnt\" names the folder mnt itself, which lies on C: even when a volume is mounted on it.
    auto entry = absolute.lexically_normal();
    if (!entry.has_filename()) entry = entry.parent_path();
    const auto folder = entry.parent_path();
    if (folder == entry) return {}; // a volume's root: no folder above it
    return folder.native();
}

} // namespace

std::optional<HandleFacts> read_handle_facts(HANDLE file) {
    HandleFacts facts{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &facts.basic, sizeof facts.basic) ||
        !GetFileInformationByHandleEx(file, FileStandardInfo, &facts.standard, sizeof facts.standard))
        return std::nullopt;
    IO_STATUS_BLOCK io{};
    FILE_INTERNAL_INFORMATION internal{};
    const NTSTATUS status = NtQueryInformationFile(
        file, &io, &internal, sizeof internal, static_cast<FILE_INFORMATION_CLASS>(FileInternalInformation));
    if (status < 0) {
        SetLastError(RtlNtStatusToDosError(status));
        return std::nullopt;
    }
    facts.index = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    return facts;
}

std::optional<DWORD> volume_serial_of(HANDLE file, const std::filesystem::path& path) {
    const std::wstring key = folder_key(path);
    const ULONGLONG now = GetTickCount64();
    if (!key.empty()) {
        std::lock_guard lock(serials_lock);
        const auto it = serials.find(key);
        if (it != serials.end() && now - it->second.asked_at < SERIAL_KEPT_MS) return it->second.serial;
    }
    DWORD serial = 0;
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return std::nullopt;
    if (!key.empty()) {
        std::lock_guard lock(serials_lock);
        if (serials.size() >= MOST_FOLDERS_KEPT) serials.clear();
        serials[key] = KeptSerial{serial, now};
    }
    return serial;
}

} // namespace tessaly::platform::windows
