#pragma once

#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"

namespace tessaly::automation {

using config::Json;

inline constexpr const char* DEFAULT_CONFIG_FILE = "automation_config.json";

// The configuration file the workers read: "automation_config.json" until a manager starts,
// then the manager's path. Safe to read from any thread.
std::string config_path();
void set_config_path(std::string path);

// The parsed file, or nothing when it cannot be used: no file, only white space, JSON null, or a
// file that cannot be read (not a regular file, too large, invalid JSON or UTF-8), which is
// logged as an error once per change of the file. Never throws.
std::optional<Json> load_config_safe(const std::string& path);

// The folder paths of a configuration, in file order: the first element of every top-level
// element that is a list of at least two elements and starts with a text. Anything else gives none.
std::vector<std::string> listed_paths(const Json& config);

// The folder record of the first entry for `folder` (exact text), or nullptr when none lists it.
const Json* find_folder_record(const Json& config, const std::string& folder);

// "frequency" in minutes: a number, or a text that reads wholly as one; 1 when absent, unreadable,
// not positive or not finite.
double frequency_minutes(const Json& settings);


} // namespace tessaly::automation
