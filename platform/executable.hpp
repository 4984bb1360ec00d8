#pragma once

#include <filesystem>

namespace tessaly::platform {

// The folder that holds the running executable; empty when the system cannot tell.
std::filesystem::path executable_dir();

} // namespace tessaly::platform
