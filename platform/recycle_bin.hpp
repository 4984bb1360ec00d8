#pragma once

#include <filesystem>
#include <system_error>

namespace tessaly::platform {

// Why an item was refused rather than deleted for good, which the system would do with what it
// cannot recycle.
enum class RecycleRefusal {
    NoRecycleBin = 1, // the item's drive keeps no recycle bin (removable, network, RAM disk, CD)
    CannotRecycle,    // the recycle bin cannot take it (too large, or the bin is switched off)
};
std::error_code make_error_code(RecycleRefusal refusal);

// The current user's recycle bin (the freedesktop trash on Linux).
class RecycleBin {
public:
    virtual ~RecycleBin() = default;
    // Moves the file or folder at `path` into the recycle bin so that it can be restored from there.
    // Fails (std::errc::no_such_file_or_directory) when nothing exists at `path`, and with a
    // RecycleRefusal, leaving the item in place, when it cannot be recycled: nothing is ever
    // deleted for good.
    virtual std::error_code move_to_recycle_bin(const std::filesystem::path& path) = 0;
};

// The recycle bin of the running system.
RecycleBin& system_recycle_bin();

} // namespace tessaly::platform

template <> struct std::is_error_code_enum<tessaly::platform::RecycleRefusal> : std::true_type {};
