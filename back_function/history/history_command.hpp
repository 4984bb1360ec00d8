#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tessaly::history {

// The usage text of the command-line "history" command.
std::string history_command_usage();

// Runs `tessaly-cli history`. `args` are the words after "history":
//   [--since TIME] [--until TIME] [--kind KIND] [--path TEXT] [--json] [--limit N] [--file DB]
// Rows go to `out`, problems to `err`. Returns the exit code: 0 when the history could be read,
// 1 when it could not (none yet, damaged, locked), 2 for a bad argument.
int run_history_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tessaly::history
