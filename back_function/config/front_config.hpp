#pragma once

#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"

namespace tessaly::front {

// The front end's whole-file writer: indentation 4, non-ASCII kept, through SettingsFile. Without
// a path, "json_file.json" in the resource folder. A failure is always reported on the console.
// When an unreadable file had to be kept aside first, `kept_aside` (if given) receives its new name.
bool writing_profs(const config::Json& dict_of_data, bool debug = false,
                   std::optional<std::string> path = std::nullopt,
                   std::optional<std::string>* kept_aside = nullptr);

} // namespace tessaly::front
