#pragma once

#include <string>
#include <string_view>

namespace tessaly::common {

// Appends `bytes` as a JSON string. A byte that is not part of well-formed UTF-8 is written as
// \udcXX (the surrogate-escape convention), so that a reader gets back the exact bytes of a file
// name; quotes, backslashes and control characters are escaped as JSON wants.
void append_json_string(std::string& out, std::string_view bytes);

} // namespace tessaly::common
