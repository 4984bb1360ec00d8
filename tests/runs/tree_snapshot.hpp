#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "platform/file_identity.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::test {

// A folder tree as undo must give it back: every entry by its path below the root, with the
// content and modification time of each file.
struct TreeEntry {
    bool directory = false;
    std::string content;
    std::int64_t modified_ns = 0;
    bool operator==(const TreeEntry&) const = default;
};
using Tree = std::map<std::string, TreeEntry>;

inline Tree snapshot(const std::filesystem::path& root) {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        TreeEntry e;
        e.directory = entry.is_directory();
        if (!e.directory) {
            e.content = read_file(entry.path());
            e.modified_ns = platform::read_file_identity(entry.path())->modified_ns;
        }
        tree[std::filesystem::relative(entry.path(), root).generic_string()] = e;
    }
    return tree;
}

inline void PrintTo(const TreeEntry& e, std::ostream* os) {
    *os << (e.directory ? "folder" : "file '" + e.content + "' @" + std::to_string(e.modified_ns));
}

} // namespace tessaly::test
