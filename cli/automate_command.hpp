#pragma once

#include <string>
#include <vector>

namespace tessaly::cli {

// tessaly-cli automate FOLDER [--config FILE] [--dry-run] [--json]: one pass of the folder's rules
// from the automation settings. Returns the exit code.
int run_automate_command(const std::vector<std::string>& args);
// Its usage, as "tessaly-cli automate --help" prints it.
std::string automate_usage();

} // namespace tessaly::cli
