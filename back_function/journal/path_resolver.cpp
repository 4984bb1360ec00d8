/*
 * Maps file reference numbers to paths for one volume, asking the cache first and the platform
 * lookup second, and stores successful lookups when the volume allows caching. A folder rename
 * rewrites the cached paths in place, so later hits give the new location without another lookup.
 * The journal's per-thread display name is also held here.
 */
#include "back_function/journal/path_resolver.hpp"

#include <cstdio>

#include "back_function/common/console.hpp"
#include "back_function/journal/event_buffer.hpp"

namespace tessaly::journal {

namespace {
// One copy per thread, so a thread that never sets a name reads "MainThread".
thread_local std::string g_thread_name = "MainThread";
}

const std::string& current_thread_name() {
    return g_thread_name;
}

void set_current_thread_name(std::string name) {
    // The platform call comes first because the next line moves the string away.
    platform::set_current_thread_name(name);
    g_thread_name = std::move(name);
}

// The lookup and the clock are kept by reference, so both must outlive the resolver.
PathResolver::PathResolver(platform::FileIdLookup& volume_handle, bool debug, std::string thread_name,
                           Clock& clock)
    : volume_handle_(volume_handle), debug_(debug), thread_name_(std::move(thread_name)), clock_(clock) {}

void PathResolver::folder_renamed(std::string_view old_path, std::string_view new_path, char separator) {
    // With C:\a renamed to C:\b, C:\a\x becomes C:\b\x, while C:\ab stays, since rebase_path wants
    // a separator after the prefix.
    cache.change_each([&](std::string& path) { rebase_path(path, old_path, new_path, separator); });
}

std::optional<std::string> PathResolver::resolve(std::uint64_t file_id) {
    // Steady time, so a change of the wall clock neither ages nor revives entries.
    const double now = clock_.steady();
    const bool cached = volume_handle_.cacheable();
    if (const std::string* known = cached ? cache.find(file_id, now) : nullptr) return *known;
    auto answer = volume_handle_.lookup(file_id);
    if (!answer.path) {
        if (debug_ && !journal_quiet()) {
            // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "literal" + string here.
            std::string line = "[";
            line.append(thread_name_).append("][PathResolver] ");
            if (answer.failure == platform::FileIdAnswer::Failure::Name) {
                line += "Помилка GetFinalPathNameByHandleW: Error " + std::to_string(answer.error_code);
            } else {
                char hex[24];
                std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(file_id));
                line += std::string("Помилка OpenFileById для ") + hex + ": Error " +
                        std::to_string(answer.error_code);
            }
            line += " (" + answer.error_text + ")";
            std::lock_guard lock(common::PRINT_LOCK);
            common::print_line(line);
        }
        // Failures are not cached, so the next call for this id asks the volume again.
        return std::nullopt;
    }
    std::string& path = *answer.path;
    // Drops the Windows long-path prefix before caching: \\?\C:\a.txt becomes C:\a.txt.
    if (path.size() >= 4 && path.compare(0, 4, "\\\\?\\") == 0) path.erase(0, 4);
    // Must precede the return, which moves out the string that path refers to.
    if (cached) cache.put(file_id, path, now);
    return std::move(answer.path);
}

} // namespace tessaly::journal
