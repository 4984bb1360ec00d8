#pragma once

#include <string>

#include "back_function/config/json_text.hpp"

namespace tessaly::cli {

// `automate --explain FILE`: prints per rule which leaves held for the file and why, and the rule
// that would act. Exit 0, or 2 when the file is not a regular file.
int explain_file(const config::Json& rules, const std::string& file);

} // namespace tessaly::cli
