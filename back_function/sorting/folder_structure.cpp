/*
 * Flattens a nested JSON object of folders into lists, each parent ahead of its children:
 * relative_folder_paths gives slash-joined paths, folder_pairs gives [name, parent path] pairs
 * starting at a root.
 */
#include "back_function/sorting/folder_structure.hpp"

#include "back_function/sorting/sorting_engine.hpp"

namespace tessaly::sorting {
using config::Json;

namespace {

void collect_relative(const Json& tree, const std::string& prefix, std::vector<std::string>& out) {
    // A child that is not an object, such as null, counts as a folder without subfolders.
    if (!tree.is_object()) return;
    for (const auto& [name, children] : tree.items()) {
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        out.push_back(path);
        collect_relative(children, path, out);
    }
}

void collect_pairs(const Json& tree, const std::string& parent, Json& out) {
    if (!tree.is_object()) return;
    for (const auto& [name, children] : tree.items()) {
        out.push_back(Json::array({name, parent}));
        // The name itself is still listed, but nothing beneath it is.
        if (!is_traversal_name(name)) collect_pairs(children, join_path(parent, name), out);
    }
}

} // namespace

std::vector<std::string> relative_folder_paths(const Json& tree) {
    std::vector<std::string> out;
    collect_relative(tree, "", out);
    return out;
}

Json folder_pairs(const Json& tree, const std::string& root) {
    Json out = Json::array();
    collect_pairs(tree, root, out);
    return out;
}

} // namespace tessaly::sorting
