#pragma once

#include <filesystem>
#include <system_error>

namespace tessaly::platform {

// The current user's recycle bin (the freedesktop trash on Linux).
class RecycleBin {
public:
    virtual ~RecycleBin() = default;
    // Moves the file or folder at `path` into the recycle bin so that it can be restored from there.
    // Fails (std::errc::no_such_file_or_directory) when nothing exists at `path`.
    virtual std::error_code move_to_recycle_bin(const std::filesystem::path& path) = 0;
};

// The recycle bin of the running system.
RecycleBin& system_recycle_bin();

} // namespace tessaly::platform
