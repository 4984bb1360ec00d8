#pragma once

#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"

namespace tessaly::sorting {

// The folder structure is a nested object from folder name to the object of its subfolders, in
// insertion order.

// Each folder's names from the top level down, joined with "/", depth-first, a parent before its children.
std::vector<std::string> relative_folder_paths(const config::Json& tree);

// The pair list for Folder_create_function: (name, parent's full path) for each folder, depth-first
// in insertion order, a top-level folder's parent being `root`. A folder whose name the folder
// creator refuses as a path traversal keeps its own pair (so its refusal is reported) but gives no
// pairs for its subfolders, whose parent path would otherwise lead out of the root.
config::Json folder_pairs(const config::Json& tree, const std::string& root);

// Whether a folder name would escape its base: a ".." component, a root or drive, or a NUL character.
bool is_traversal_name(const std::string& name);

} // namespace tessaly::sorting
