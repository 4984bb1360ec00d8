#include "back_function/journal/path_conventions.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace tessaly::journal {

// Fragments match anywhere in the lower-cased path, without regard to where a name ends:
// "c:\windows" also covers C:\Windows.old, but not D:\Windows.
PathConventions PathConventions::for_windows() {
    PathConventions c;
    c.separator = '\\';
    c.drive_letters = true;
    c.system_fragments = {"c:\\windows",    "$recycle.bin", "\\appdata\\",
                          "$mft",           "$logfile",     "system volume information",
                          "c:\\programdata"};
    c.system_endings = {".tmp", ".log", ".etl", ".regtrans-ms", ".blf", ".dat", ".db-journal"};
    c.recycle_bin_markers = {"$recycle.bin"};
    c.index();
    return c;
}

PathConventions PathConventions::for_mount(std::string mount_point, std::string home, std::string own_state) {
    PathConventions c;
    c.separator = '/';
    c.drive_letters = false;
    while (mount_point.size() > 1 && mount_point.back() == '/')
        mount_point.pop_back();
    c.volume_root = mount_point.empty() ? "/" : std::move(mount_point);
    // The trash in the role of the recycle bin: the home trash and the per-volume ones.
    c.recycle_bin_markers = {"/.local/share/trash/", "/.trash-", "/.trash/"};
    c.system_fragments = {"/.local/share/trash"};
    c.system_fragments.insert(c.system_fragments.end(), c.recycle_bin_markers.begin() + 1,
                              c.recycle_bin_markers.end());
    // By components from the root, so that a user's own folder named "tmp" or "var" is no system
    // tree. /tmp and /var/tmp in the role of the Windows temporary folder, which lies under AppData.
    c.system_trees = {"/proc",    "/sys",       "/dev",     "/run",    "/tmp",
                      "/var/tmp", "/var/cache", "/var/lib", "/var/log"};
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.size() > 1) c.system_trees.push_back(home + "/.cache");
    while (own_state.size() > 1 && own_state.back() == '/')
        own_state.pop_back();
    if (own_state.size() > 1) c.system_trees.push_back(std::move(own_state));
    c.own_temp_names = true;
    c.system_endings = {".tmp", ".log", ".etl", ".regtrans-ms", ".blf", ".dat", ".db-journal"};
    c.index();
    return c;
}

// An unset, empty or relative HOME gives an empty string, with which for_mount adds no cache
// folder.
std::string journal_home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) : std::string();
}

// Bit i of starts[c] says that item i begins with the character c. Among the Windows fragments "$"
// begins items 1, 3 and 4, so its entry is 2 + 8 + 16 = 26. A mask has 32 bits: items from index
// 32 on get none and would not be found, so the lists must stay within 32. Empty items have no
// first character and are left out.
void PathConventions::index() {
    const auto build = [](const std::vector<std::string>& items, std::array<std::uint32_t, 256>& starts) {
        starts.fill(0);
        for (std::size_t i = 0; i < items.size() && i < 32; ++i)
            if (!items[i].empty()) starts[static_cast<unsigned char>(items[i][0])] |= 1u << i;
    };
    build(system_fragments, fragment_starts);
    build(recycle_bin_markers, marker_starts);
}

namespace {
// Lower-cases into a buffer of the calling thread, so the hot path allocates nothing.
std::string_view lower_scratch(std::string_view text) {
    // The returned view points into this buffer and holds only until the next call on the same
    // thread. Only A to Z are changed; other bytes stay as they are.
    thread_local std::string scratch;
    scratch.assign(text);
    for (char& ch : scratch)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return scratch;
}
} // namespace

// Fragments and endings see the lower-cased text, trees the original: "/x/A.TMP" has a system
// ending, while "/TMP" is not the tree "/tmp".
bool is_system_path(std::string_view path, const PathConventions& conv) {
    return is_system_lower(lower_scratch(path), conv) || in_system_tree(path, conv);
}

namespace {
// ".NAME.tmp-" and 16 lower-case hex digits: what a safe save writes before its rename.
bool is_own_temp_name(std::string_view name) {
    constexpr std::string_view mark = ".tmp-";
    constexpr std::size_t digits = 16;
    // The shortest match has 23 characters: the dot, one character of the name, the 5 of the mark
    // and 16 digits, as in ".a.tmp-0123456789abcdef". This test must come first, because the
    // substr calls below count back from the end.
    if (name.size() < 1 + 1 + mark.size() + digits || name.front() != '.') return false;
    const std::string_view tail = name.substr(name.size() - digits);
    if (!std::all_of(tail.begin(), tail.end(),
                     [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }))
        return false;
    return name.substr(name.size() - digits - mark.size(), mark.size()) == mark;
}
} // namespace

// A tree covers itself and what lies below it: "/tmp" and "/tmp/x" match, "/tmpfiles" does not.
// The path must keep its original letter case.
bool in_system_tree(std::string_view path, const PathConventions& conv) {
    for (const auto& tree : conv.system_trees)
        if (path.starts_with(tree) && (path.size() == tree.size() || path[tree.size()] == conv.separator))
            return true;
    if (!conv.own_temp_names) return false;
    // Only the last component is tested for a temporary name; a path without a separator is taken
    // as the name itself.
    const std::size_t cut = path.find_last_of(conv.separator);
    return is_own_temp_name(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

namespace {
// One pass over the path: a comparison is made only where a fragment's first character stands.
bool contains_any(std::string_view text, const std::vector<std::string>& fragments,
                  const std::array<std::uint32_t, 256>& starts) {
    // The text must already be lower case, since the fragments are compared byte for byte.
    const char* p = text.data();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Take "/mnt/.trash-1000/f" and the markers of a mount, which all begin with a slash. At
        // index 0 the first marker is longer than the text and the other two fail on "m"; at index
        // 4 the second one, "/.trash-", fits and ends the search.
        std::uint32_t bits = starts[static_cast<unsigned char>(p[i])];
        while (bits) {
            const int k = __builtin_ctz(bits);
            // Clears the lowest set bit, so each candidate is tried once, in the order of the
            // list.
            bits &= bits - 1;
            const std::string& f = fragments[static_cast<std::size_t>(k)];
            if (f.size() <= n - i) {
                // Starts at 1 because the table has already matched the first character. The
                // length test above keeps p[i + j] inside the text.
                std::size_t j = 1;
                while (j < f.size() && p[i + j] == f[j])
                    ++j;
                if (j == f.size()) return true;
            }
        }
    }
    return false;
}
} // namespace

bool contains_system_fragment(std::string_view lower, const PathConventions& conv) {
    return contains_any(lower, conv.system_fragments, conv.fragment_starts);
}

// Only the very end counts: "a.log" matches, "a.log.1" does not.
bool has_system_ending(std::string_view lower, const PathConventions& conv) {
    for (const auto& ending : conv.system_endings)
        if (lower.ends_with(ending)) return true;
    return false;
}

// For callers that already hold the lower-cased path. The system trees are not covered, as they
// need the original letter case; is_system_path adds them.
bool is_system_lower(std::string_view lower, const PathConventions& conv) {
    return contains_system_fragment(lower, conv) || has_system_ending(lower, conv);
}

bool is_in_recycle_bin(std::string_view path, const PathConventions& conv) {
    return is_in_recycle_bin_lower(lower_scratch(path), conv);
}

bool is_in_recycle_bin_lower(std::string_view lower, const PathConventions& conv) {
    return contains_any(lower, conv.recycle_bin_markers, conv.marker_starts);
}

namespace {

// With drive letters both slashes separate; on a mount a backslash is an ordinary character of a
// name.
bool is_sep(char ch, const PathConventions& conv) {
    return ch == conv.separator || (conv.drive_letters && ch == '/');
}

} // namespace

// The length of the volume's part of the path. For the root "/mnt/usb" it is 8 in "/mnt/usb/a" and
// 0 in "/mnt/usb2/a", where the root ends inside a name. For the root "/" it is 0, so the leading
// slash stays with the rest.
std::size_t drive_size(std::string_view path, const PathConventions& conv) {
    if (conv.drive_letters) return path.size() >= 2 && path[1] == ':' ? 2 : 0;
    if (conv.volume_root == "/") return 0;
    const std::string_view root = conv.volume_root;
    if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'))
        return root.size();
    return 0;
}

std::pair<std::string, std::string> split_drive(std::string_view path, const PathConventions& conv) {
    const std::size_t n = drive_size(path, conv);
    return {std::string(path.substr(0, n)), std::string(path.substr(n))};
}

// A volume mounted at "/" has an empty drive part, which would show as nothing.
std::string drive_label(std::string_view drive, const PathConventions& conv) {
    if (!conv.drive_letters && drive.empty()) return "/";
    return std::string(drive);
}

// A parent that already ends in a separator gets no second one: "/" and "a" give "/a". An empty
// parent gives "/a" as well.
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
    // First steps back over the name, then over the separators before it. For "/a/b.txt" cut is 3
    // and end is 2, which gives "/a". For "C:\a.txt" end falls back to start, 2, so cut, 3, is
    // used and the folder is "C:\".
    std::size_t cut = path.size();
    while (cut > start && !is_sep(path[cut - 1], conv))
        --cut;
    std::size_t end = cut;
    while (end > start && is_sep(path[end - 1], conv))
        --end;
    if (end == start) end = cut; // only the root is left: keep its separators
    return std::string(path.substr(0, end));
}

// Works on the part after the drive, so ".." cannot climb out of the volume: with the root
// "/mnt/usb", "/mnt/usb/a/../../b" becomes "/mnt/usb/b". Doubled and trailing separators
// disappear.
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
            // Takes back the last real component. With none left, an absolute path drops the ".."
            // and a relative one keeps it, so "../../a" stays whole.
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
    // An empty path, or a relative one whose components cancel out such as "a/..", becomes ".".
    if (out.empty()) return std::string(1, '.');
    return out;
}

// Only the folders are compared: "/a/x" to "/a/y" is renamed, while "/a/x" to "/b/y" is moved
// although the name changed too.
std::string determine_action_type(std::string_view old_path, std::string_view new_path,
                                  const PathConventions& conv) {
    try {
        return folder_of(old_path, conv) == folder_of(new_path, conv) ? "renamed" : "moved";
    } catch (const std::exception&) {
        return "moved";
    }
}

namespace {
// True when normalising would change nothing: one kind of separator, none doubled, no "." or "..".
bool looks_normal(std::string_view path, const PathConventions& conv) {
    if (conv.drive_letters && path.find('/') != std::string_view::npos) return false;
    const char sep = conv.separator;
    char prev = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char ch = path[i];
        if (ch == sep && prev == sep) return false;
        // A dot matters only at the start of a component, and only when "." or ".." is the whole
        // of it: ".git" and "..b" pass, "a/./b" does not.
        if (ch == '.' && (prev == sep || i == 0)) {
            const std::size_t next = i + 1;
            if (next == path.size() || path[next] == sep) return false;
            if (path[next] == '.' && (next + 1 == path.size() || path[next + 1] == sep)) return false;
        }
        prev = ch;
    }
    return true;
}
} // namespace

// Gives the volume and the first component below it: "C:\Users\me\a.txt" gives "C:\Users", and
// with the root "/mnt/usb", "/mnt/usb/docs/a.txt" gives "/mnt/usb/docs". A file directly in the
// root gives its own path, and the root alone ends in a separator.
std::string get_top_level_folder(std::string_view full_path, const PathConventions& conv) {
    try {
        // Holds the text that normal views after normalising, so it must live as long as normal. A
        // path that already looks normal is used in place, without a copy.
        std::string normalized;
        std::string_view normal = full_path;
        if (!looks_normal(full_path, conv)) normal = normalized = normalize_path(full_path, conv);
        const std::size_t drive_length = drive_size(normal, conv);
        std::string_view rest = normal.substr(drive_length);
        while (!rest.empty() && is_sep(rest.front(), conv))
            rest.remove_prefix(1);
        std::string out(normal.substr(0, drive_length));
        out.push_back(conv.separator);
        if (rest.empty() || rest == ".") return out;
        std::size_t end = 0;
        while (end < rest.size() && !is_sep(rest[end], conv))
            ++end;
        out.append(rest.substr(0, end));
        return out;
    } catch (const std::exception&) {
        return std::string(full_path);
    }
}

} // namespace tessaly::journal
