#pragma once

#include <string>
#include <vector>

namespace tessaly::cli {

// tessaly-cli vips versions|restore|prune|verify: the versions of the VIP files. Returns the exit code.
int run_vips_command(const std::vector<std::string>& args);

} // namespace tessaly::cli
