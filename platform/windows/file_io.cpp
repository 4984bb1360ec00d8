#include "platform/file_io.hpp"

#include <random>
#include <string>

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

} // namespace

std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
    const auto temp = dir / (L"." + target.filename().wstring() + L".tmp-" + std::to_wstring(rng()));
    std::error_code ec;
    {
        windows::Handle out(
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
    if (!ec && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ec = last_error();
    if (ec) DeleteFileW(temp.c_str());
    return ec;
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the call refuses an existing target; without
    // MOVEFILE_COPY_ALLOWED it refuses another volume, which the caller handles by copying.
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    if (err == ERROR_NOT_SAME_DEVICE) return std::make_error_code(std::errc::cross_device_link);
    return {static_cast<int>(err), std::system_category()};
}

} // namespace tessaly::platform
