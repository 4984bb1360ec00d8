#include "back_function/journal/path_conventions.hpp"

#include <algorithm>
#include <exception>

namespace tessaly::journal {

PathConventions PathConventions::for_windows() {
    PathConventions c;
    c.separator = '\\';
    c.drive_letters = true;
    c.system_fragments = {"c:\\windows",    "$recycle.bin", "\\appdata\\",
                          "$mft",           "$logfile",     "system volume information",
                          "c:\\programdata"};
    c.system_endings = {".tmp", ".log", ".etl", ".regtrans-ms", ".blf", ".dat", ".db-journal"};
    c.recycle_bin_markers = {"$recycle.bin"};
    return c;
}

PathConventions PathConventions::for_mount(std::string mount_point) {
    PathConventions c;
    c.separator = '/';
    c.drive_letters = false;
    while (mount_point.size() > 1 && mount_point.back() == '/')
        mount_point.pop_back();
    c.volume_root = mount_point.empty() ? "/" : std::move(mount_point);
    // The trash in the role of the recycle bin: the home trash and the per-volume ones.
    c.recycle_bin_markers = {"/.local/share/trash/", "/.trash-", "/.trash/"};
    c.system_fragments = {"/proc/", "/sys/", "/run/", "/usr/", "/var/", "/.cache/"};
    c.system_fragments.insert(c.system_fragments.end(), c.recycle_bin_markers.begin(),
                              c.recycle_bin_markers.end());
    c.system_endings = {".tmp", ".log", ".etl", ".regtrans-ms", ".blf", ".dat", ".db-journal"};
    return c;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

bool is_system_path(std::string_view path, const PathConventions& conv) {
    return is_system_lower(ascii_lower(path), conv);
}

bool is_system_lower(std::string_view lower, const PathConventions& conv) {
    for (const auto& fragment : conv.system_fragments)
        if (lower.find(fragment) != std::string_view::npos) return true;
    for (const auto& ending : conv.system_endings)
        if (lower.ends_with(ending)) return true;
    return false;
}

bool is_in_recycle_bin(std::string_view path, const PathConventions& conv) {
    return is_in_recycle_bin_lower(ascii_lower(path), conv);
}

bool is_in_recycle_bin_lower(std::string_view lower, const PathConventions& conv) {
    for (const auto& marker : conv.recycle_bin_markers)
        if (lower.find(marker) != std::string_view::npos) return true;
    return false;
}

namespace {

bool is_sep(char ch, const PathConventions& conv) {
    return ch == conv.separator || (conv.drive_letters && ch == '/');
}

} // namespace

std::pair<std::string, std::string> split_drive(std::string_view path, const PathConventions& conv) {
    if (conv.drive_letters) {
        if (path.size() >= 2 && path[1] == ':')
            return {std::string(path.substr(0, 2)), std::string(path.substr(2))};
        return {std::string(), std::string(path)};
    }
    if (conv.volume_root == "/") return {std::string(), std::string(path)};
    const std::string_view root = conv.volume_root;
    if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'))
        return {std::string(root), std::string(path.substr(root.size()))};
    return {std::string(), std::string(path)};
}

std::string drive_label(std::string_view drive, const PathConventions& conv) {
    if (!conv.drive_letters && drive.empty()) return "/";
    return std::string(drive);
}

std::string join_path(std::string_view parent, std::string_view name, const PathConventions& conv) {
    std::string out;
    out.reserve(parent.size() + 1 + name.size());
    out.append(parent);
    if (out.empty() || !is_sep(out.back(), conv)) out.push_back(conv.separator);
    out.append(name);
    return out;
}

std::string folder_of(std::string_view path, const PathConventions& conv) {
    // The drive letter prefix stays with the folder, as in C:a.txt -> C:
    std::size_t start = 0;
    if (conv.drive_letters && path.size() >= 2 && path[1] == ':') start = 2;
    std::size_t cut = path.size();
    while (cut > start && !is_sep(path[cut - 1], conv))
        --cut;
    std::size_t end = cut;
    while (end > start && is_sep(path[end - 1], conv))
        --end;
    if (end == start) end = cut; // only the root is left: keep its separators
    return std::string(path.substr(0, end));
}

std::string normalize_path(std::string_view path, const PathConventions& conv) {
    auto [drive, rest] = split_drive(path, conv);
    const bool absolute = !rest.empty() && is_sep(rest.front(), conv);
    std::vector<std::string_view> parts;
    std::string_view r = rest;
    std::size_t i = 0;
    while (i < r.size()) {
        while (i < r.size() && is_sep(r[i], conv))
            ++i;
        std::size_t j = i;
        while (j < r.size() && !is_sep(r[j], conv))
            ++j;
        if (j > i) {
            const std::string_view part = r.substr(i, j - i);
            if (part == "..") {
                if (!parts.empty() && parts.back() != "..")
                    parts.pop_back();
                else if (!absolute)
                    parts.push_back(part);
            } else if (part != ".") {
                parts.push_back(part);
            }
        }
        i = j;
    }
    std::string out = drive;
    if (absolute) out.push_back(conv.separator);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out.push_back(conv.separator);
        out.append(parts[k]);
    }
    if (out.empty()) out = ".";
    return out;
}

std::string determine_action_type(std::string_view old_path, std::string_view new_path,
                                  const PathConventions& conv) {
    try {
        return folder_of(old_path, conv) == folder_of(new_path, conv) ? "renamed" : "moved";
    } catch (const std::exception&) {
        return "moved";
    }
}

std::string get_top_level_folder(std::string_view full_path, const PathConventions& conv) {
    try {
        const std::string normal = normalize_path(full_path, conv);
        auto [drive, rest] = split_drive(normal, conv);
        const auto first = std::find_if(rest.begin(), rest.end(), [&](char ch) { return !is_sep(ch, conv); });
        rest.erase(rest.begin(), first);
        std::string out = drive;
        out.push_back(conv.separator);
        if (rest.empty() || rest == ".") return out;
        const auto end = std::find_if(rest.begin(), rest.end(), [&](char ch) { return is_sep(ch, conv); });
        out.append(rest.begin(), end);
        return out;
    } catch (const std::exception&) {
        return std::string(full_path);
    }
}

} // namespace tessaly::journal
