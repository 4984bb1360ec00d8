#pragma once

#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::config {

// Reads a whole JSON file through SettingsFile (its limits, and its report of a file it cannot
// read, once per change). Any failure (nothing at the path, 0 bytes, a folder, a FIFO, invalid
// UTF-8 or JSON) gives an empty object. Without a path, "json_file.json" in the resource folder.
Json reading_profs(bool debug = false, std::optional<std::string> path = std::nullopt);
// The same for a reader that uses values of `shape`: any other is damage, reported and kept
// aside before the next save over it, though the value is still given for what it holds.
Json reading_profs(bool debug, std::optional<std::string> path, SettingsFile::Shape shape);

// Replaces the whole file `json_name` with `data`, indented by 1, through SettingsFile (so an
// unreadable file is kept aside first). Returns whether it was written; a failed write leaves
// the previous file whole. A page that must tell the user about a kept file uses SettingsFile.
bool writing_profs(const std::string& json_name, const Json& data, bool debug = false);

} // namespace tessaly::config
