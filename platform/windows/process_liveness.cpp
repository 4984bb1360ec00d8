/*
 * Identifies a process by its id and creation time, joined as "id/time", and later tells whether
 * that same process still runs. Windows reuses ids, so a newer process under an old id is told
 * apart by its creation time.
 */
#include "platform/process_liveness.hpp"

#include <cstdint>

#include <windows.h>

namespace tessaly::platform {
namespace {

std::uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

std::string current_process_tag() {
    return std::to_string(GetCurrentProcessId()) + "/" + std::to_string(creation_time(GetCurrentProcess()));
}

bool process_tag_alive(const std::string& tag) {
    const auto cut = tag.find('/');
    if (cut == std::string::npos) return false;
    unsigned long pid = 0;
    try {
        pid = std::stoul(tag.substr(0, cut));
    } catch (...) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening it does
    // not prove that it runs.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const bool same = std::to_string(creation_time(process)) == tag.substr(cut + 1);
    CloseHandle(process);
    return running && same;
}

} // namespace tessaly::platform
