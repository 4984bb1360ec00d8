/*
 * Answers where settings may be read from: the default folder, the search through a list of
 * folders, and the reasons to refuse a path or a folder. A refusal is returned as text ready for a
 * message, and an absent value means no objection.
 */
#include "back_function/config/settings_lookup.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "back_function/common/paths.hpp"
#include "platform/file_io.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::config {

namespace fs = std::filesystem;

std::optional<std::string> settings_file_refusal(const fs::path& path) {
    const platform::FileKind kind = platform::file_kind(path);
    if (kind == platform::FileKind::regular) return std::nullopt;
    if (kind == platform::FileKind::none) return "was not found";
    return "is " + std::string(platform::describe(kind)) + ", not a regular file";
}

fs::path installed_settings_folder() {
    // As the launcher has it, except that a relative XDG_DATA_HOME is ignored, as the base
    // directory specification says.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data) / "tessaly";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "tessaly";
    return {};
}

std::optional<std::string> root_settings_refusal(const fs::path& folder) {
    if (!platform::guarding_foreign_links()) return std::nullopt;
    std::error_code ec;
    // Only a folder known to be missing passes here; when its state cannot be told, `ec` is set
    // and the check below decides.
    if (!fs::exists(folder, ec) && !ec) return std::nullopt;
    ec = platform::check_private_folder(folder);
    if (!ec) return std::nullopt;
    return "Tessaly running as root reads its settings only from a folder that no other user can change, "
           "and " +
           common::to_utf8(folder) + " is not one (" + ec.message() +
           "). Start it in a folder owned by root that no one else may write.";
}

std::string SettingsLookup::places() const {
    std::string text = "looked in ";
    for (std::size_t i = 0; i < looked.size(); ++i) {
        // Three places read "a, b and c": a comma before the second, "and" before the last.
        if (i > 0) text += i + 1 == looked.size() ? " and " : ", ";
        text += common::to_utf8(looked[i]);
    }
    return text;
}

SettingsLookup find_settings_file(const std::string& name, const std::vector<fs::path>& folders) {
    SettingsLookup lookup;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (folder.empty()) continue;
        // Made absolute and normal first, so that "/a/../b" and "/b" count as one place in the
        // test for repeats.
        const fs::path file = (folder.is_absolute() ? folder : fs::absolute(folder, ec)).lexically_normal() /
                              common::to_path(name);
        if (std::find(lookup.looked.begin(), lookup.looked.end(), file) != lookup.looked.end()) continue;
        // Noted before the test, so the list also holds the place where the file was found.
        lookup.looked.push_back(file);
        if (fs::is_regular_file(file, ec)) {
            lookup.found = file;
            break;
        }
    }
    return lookup;
}

} // namespace tessaly::config
