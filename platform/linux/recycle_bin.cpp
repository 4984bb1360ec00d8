/*
 * Hands items to linux_trash::trash and deletes the note that belongs to a trashed path. Callers
 * reach it through one shared object, which holds no state of its own.
 */
#include "platform/recycle_bin.hpp"

#include "platform/linux/freedesktop_trash.hpp"

namespace tessaly::platform {
namespace {

class FreedesktopTrash : public RecycleBin {
public:
    std::error_code move_to_recycle_bin(const std::filesystem::path& path) override {
        std::filesystem::path in_bin;
        return move_to_recycle_bin(path, in_bin);
    }

    std::error_code move_to_recycle_bin(const std::filesystem::path& path,
                                        std::filesystem::path& in_bin) override {
        return linux_trash::trash(path, in_bin);
    }

    // The freedesktop trash notes each item as info/NAME.trashinfo beside files/NAME.
    std::error_code forget_restored(const std::filesystem::path& in_bin) override {
        const auto files = in_bin.parent_path();
        // A path whose parent is not named files has no note to drop, which counts as success.
        // T/files/a.txt leads to T/info/a.txt.trashinfo.
        if (files.filename() != "files") return {};
        std::error_code ec;
        std::filesystem::path info = files.parent_path() / "info" / in_bin.filename();
        info += ".trashinfo";
        // A note that is already gone leaves ec clear, so repeating the call succeeds.
        std::filesystem::remove(info, ec);
        return ec;
    }
};

} // namespace

RecycleBin& system_recycle_bin() {
    static FreedesktopTrash bin;
    return bin;
}

const RecycleBinWords& recycle_bin_words() {
    static constexpr RecycleBinWords words{"Trash", "the trash"};
    return words;
}

} // namespace tessaly::platform
