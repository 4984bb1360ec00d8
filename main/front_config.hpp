#pragma once

#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"

class QWidget;

namespace tessaly::front {

// The front end's whole-file writer: indentation 4, non-ASCII kept, through SettingsFile. Without
// a path, "json_file.json" in the resource folder. A failure is always reported on the console.
// A page that is given `parent` tells the user in a message box when an unreadable file was kept aside.
bool writing_profs(const config::Json& dict_of_data, bool debug = false,
                   std::optional<std::string> path = std::nullopt, QWidget* parent = nullptr);

} // namespace tessaly::front
