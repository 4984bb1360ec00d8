#pragma once

#include <filesystem>
#include <system_error>

namespace tessaly::platform {

// The folder for the program's lasting per-user state (the file-activity history, the record of
// runs): on Linux $XDG_STATE_HOME/tessaly, else ~/.local/state/tessaly; on Windows "Tessaly" in
// the user's local application data. Not created here; empty when the system cannot tell.
std::filesystem::path user_state_folder();

// Creates `folder` with its parents; what is created is open to this user only.
std::error_code create_private_folder(const std::filesystem::path& folder);

// Creates `file` if it is missing and makes it readable and writable by this user only
// (an existing file loses any access of other users).
std::error_code make_private_file(const std::filesystem::path& file);

} // namespace tessaly::platform
