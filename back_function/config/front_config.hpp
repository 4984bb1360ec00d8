#pragma once

#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"

namespace tessaly::front {

// The front end's whole-file writer: indentation 4, non-ASCII kept. Without a path,
// "json_file.json" in the resource folder. A failure is always reported on the console.
bool writing_profs(const config::Json& dict_of_data, bool debug = false,
                   std::optional<std::string> path = std::nullopt);

} // namespace tessaly::front
