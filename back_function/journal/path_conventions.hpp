#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::journal {

// How the journal's paths look on one system: the separator, what the drive of a path is,
// which paths belong to the system, and what marks the recycle bin. The classifier and the
// storm check take it as a parameter, so the same rules run on Windows and Linux paths.
struct PathConventions {
    char separator = '\\';
    // True: a path's drive is its "X:" prefix. False: the drive is `volume_root`, the mount point.
    bool drive_letters = true;
    std::string volume_root;
    std::vector<std::string> system_fragments;    // lower case, matched anywhere
    std::vector<std::string> system_endings;      // lower case, matched at the end
    std::vector<std::string> recycle_bin_markers; // lower case, matched anywhere
    // Whole folders, exact bytes, matched by components: "/tmp" holds /tmp/a but not /srv/tmp/a
    // nor /tmpfiles.
    std::vector<std::string> system_trees;
    // The program's own temporary files of a safe save (".NAME.tmp-" and 16 hex digits).
    bool own_temp_names = false;

    // For each first character, the bits of the fragments (and markers) that start with it,
    // so a path is scanned once. The factories build it; call index() after changing the lists.
    std::array<std::uint32_t, 256> fragment_starts{};
    std::array<std::uint32_t, 256> marker_starts{};
    void index();

    // Drive letters, backslashes, the Windows system folders and $Recycle.Bin.
    static PathConventions for_windows();
    // A Linux volume mounted at `mount_point`: slashes, the system trees (with `home`/.cache when
    // a home is given, and the program's own state folder `own_state`, whose databases change with
    // every row), the freedesktop trash, the program's own temporary files.
    static PathConventions for_mount(std::string mount_point, std::string home = {},
                                     std::string own_state = {});
};

// True when a system fragment occurs in the lower-cased path, it ends with a system ending, it
// lies in a system tree or it is one of the program's own temporary files.
bool is_system_path(std::string_view path, const PathConventions& conv);
// The last two tests, on the path's exact bytes.
bool in_system_tree(std::string_view path, const PathConventions& conv);
// True when the lower-cased path lies in a recycle bin.
bool is_in_recycle_bin(std::string_view path, const PathConventions& conv);
// The same two tests on a path already lower-cased (ASCII letters only).
bool is_system_lower(std::string_view lower, const PathConventions& conv);
bool is_in_recycle_bin_lower(std::string_view lower, const PathConventions& conv);
// The two halves of is_system_lower.
bool contains_system_fragment(std::string_view lower, const PathConventions& conv);
bool has_system_ending(std::string_view lower, const PathConventions& conv);

// The current user's home folder as the journal's rules see it ($HOME); empty when unknown.
std::string journal_home_folder();

// `parent` and `name` joined by one separator (none added after a root such as C:\ or /).
std::string join_path(std::string_view parent, std::string_view name, const PathConventions& conv);
// The path without its last component; a root keeps its separator (C:\a.txt gives C:\).
std::string folder_of(std::string_view path, const PathConventions& conv);
// The length of the path's drive prefix (0 when it has none).
std::size_t drive_size(std::string_view path, const PathConventions& conv);
// The path's drive and the rest.
std::pair<std::string, std::string> split_drive(std::string_view path, const PathConventions& conv);
// Separators unified and collapsed, "." and ".." resolved.
std::string normalize_path(std::string_view path, const PathConventions& conv);
// The drive as the console names it: C: on Windows, the mount point on Linux.
std::string drive_label(std::string_view drive, const PathConventions& conv);

// "renamed" when both paths have the same folder part, "moved" otherwise.
std::string determine_action_type(std::string_view old_path, std::string_view new_path,
                                  const PathConventions& conv);

// The first folder below the drive's root (C:\Users\user1\Documents gives C:\Users), the root
// itself when there is none, or the input when it cannot be split.
std::string get_top_level_folder(std::string_view full_path, const PathConventions& conv);

} // namespace tessaly::journal
