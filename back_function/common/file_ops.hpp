#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace tessaly::common {

// Copies a regular file to a new name, keeping its modification time and permissions and its
// holes. The copy is made under a hidden name in the destination folder and gets its name only
// once it is complete and equal to the source, so a kill at any moment leaves no partial file
// under a real name. Never replaces an existing file (std::errc::file_exists). A source written
// to meanwhile gives platform::still_being_written() and no copy.
std::error_code copy_file_keep_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file or folder without ever replacing what exists at `to`. Within a volume it is a
// rename; across volumes a regular file is copied, the copy verified byte for byte, and only
// then the source deleted, and only while it is still the file that was copied: a source written
// to since the copy began (a download still under way) stays, the copy goes, and the result is
// platform::not_moved_still_being_written(). On any failure the source stays where it was.
// `before_source_removal` runs between the copy and the removal; tests write there.
std::error_code move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::function<void()>& before_source_removal = {});

// Whether the two files hold the same bytes (false when either cannot be read).
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes, once per folder and run, the hidden parts that copies killed under way left there.
void remove_partial_copies_once(const std::filesystem::path& folder);

} // namespace tessaly::common
