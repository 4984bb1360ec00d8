#pragma once

#include <filesystem>

namespace tessaly::platform {

// The folder where the program keeps data of its own that lasts between runs and is not
// configuration (the record of runs, the activity history): on Linux $XDG_STATE_HOME/tessaly,
// else ~/.local/state/tessaly; on Windows the local application-data folder's "tessaly".
// Not created here; empty when the system names no such folder.
std::filesystem::path state_folder();

} // namespace tessaly::platform
