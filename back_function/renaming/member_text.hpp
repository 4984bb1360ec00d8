#pragma once

#include <string>

#include "back_function/config/json_text.hpp"

namespace tessaly::renaming {

// The text of a record member: texts as they are, numbers and other values in their JSON form,
// `fallback` when the record is not an object or the member is absent or null.
std::string member_text(const config::Json& record, const char* key, std::string fallback = {});

} // namespace tessaly::renaming
