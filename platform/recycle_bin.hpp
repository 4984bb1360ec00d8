#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tessaly::platform {

// Why an item was refused rather than deleted for good, which the system would do with what it
// cannot recycle.
enum class RecycleRefusal {
    NoRecycleBin = 1, // the item's drive keeps no recycle bin (removable, network, RAM disk, CD)
    CannotRecycle,    // the recycle bin cannot take it (too large, or the bin is switched off)
    NoTrashOnVolume,  // the item's volume has no trash of this user's and none may be made there
    TrashNotPrivate,  // the volume's trash for this user is someone else's folder, or a link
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

    // The same, telling in `in_bin` where the bin keeps the item, when the system says so (empty
    // otherwise), so that the item can be put back later.
    virtual std::error_code move_to_recycle_bin(const std::filesystem::path& path,
                                                std::filesystem::path& in_bin) {
        in_bin.clear();
        return move_to_recycle_bin(path);
    }

    // After an item has been moved out of the bin from `in_bin`, drops the bin's own note of it,
    // so that the bin does not list an item that is no longer there. Nothing there is no failure.
    virtual std::error_code forget_restored(const std::filesystem::path& in_bin) {
        (void)in_bin;
        return {};
    }
};

// The recycle bin of the running system.
RecycleBin& system_recycle_bin();

// What the running system calls its recycle bin, for people: `name` alone ("Trash" on freedesktop
// systems, "Recycle Bin" on Windows) and `in_text` inside a sentence ("the trash", "the Recycle
// Bin"), so that no window or command line speaks of another system's bin.
struct RecycleBinWords {
    std::string_view name;
    std::string_view in_text;
};
const RecycleBinWords& recycle_bin_words();

} // namespace tessaly::platform

template <> struct std::is_error_code_enum<tessaly::platform::RecycleRefusal> : std::true_type {};
