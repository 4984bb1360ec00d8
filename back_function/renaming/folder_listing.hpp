#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaly::renaming {

// One entry of a folder as the renaming tools list it.
struct ListedFile {
    std::string name;
    bool regular = false;
    std::optional<std::uintmax_t> size;   // with_status only; absent when it could not be read
    std::optional<std::int64_t> modified; // seconds since the epoch, likewise
};

// Every entry directly inside `directory`, in the order the file system lists them; a stop ends
// the listing at the next entry. Throws std::filesystem::filesystem_error when the folder cannot
// be listed.
std::vector<ListedFile> list_folder_files(const std::string& directory, bool with_status = false,
                                          const std::stop_token& stop = {});

// Whether renaming takes a file of this name: hidden names and ".exe" files (any letter case)
// are never touched.
bool is_renaming_candidate(const std::string& name);

} // namespace tessaly::renaming
