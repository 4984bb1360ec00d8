#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::cli {

// Whether a subcommand's arguments ask for its help: "--help" or "-h" anywhere before a "--".
bool asks_for_help(const std::vector<std::string>& args);

// The full usage of a subcommand ("info", "sort", ...), or nothing for a word that is none.
std::optional<std::string> subcommand_usage(std::string_view command);

} // namespace tessaly::cli
