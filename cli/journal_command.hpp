#pragma once

#include <string>
#include <vector>

namespace tessaly::cli {

// tessaly-cli journal [--socket PATH]: every file event this user may see, one JSON object per
// line on standard output, until interrupted. Console lines, which say where the events come
// from, go to standard error.
int run_journal_command(const std::vector<std::string>& args);
// Its usage, as "tessaly-cli journal --help" prints it.
std::string journal_usage();

} // namespace tessaly::cli
