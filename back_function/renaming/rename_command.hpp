#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessaly::renaming {

// The usage text of the command-line "rename" command.
std::string rename_command_usage();

// Runs `tessaly-cli rename`. `args` are the words after "rename":
//   DIR (--profile NAME [--profiles FILE] | --template TEMPLATE) [--type EXT] [chain options] [--dry-run]
// The engine's report lines go to `out`, problems to `err`. Returns the exit code: 0 when every
// file was handled, 1 when the folder, the profile file or a rename failed, 2 for a bad argument.
int run_rename_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tessaly::renaming
