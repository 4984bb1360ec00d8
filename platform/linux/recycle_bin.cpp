#include "platform/recycle_bin.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "platform/linux/byte_name_trash.hpp"

namespace tessaly::platform {
namespace {

class FreedesktopTrash : public RecycleBin {
public:
    std::error_code move_to_recycle_bin(const std::filesystem::path& path) override {
        std::filesystem::path in_bin;
        return move_to_recycle_bin(path, in_bin);
    }

    std::error_code move_to_recycle_bin(const std::filesystem::path& path, std::filesystem::path& in_bin) override {
        in_bin.clear();
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return std::make_error_code(std::errc::no_such_file_or_directory);
        // Without the XDG data folder Qt 6.4 "trashes" into the working directory and reports success.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir().mkpath(data)) return std::make_error_code(std::errc::permission_denied);
        const QString source = QFile::decodeName(path.c_str());
        // A name that is not UTF-8 does not survive the QString: trash it by its bytes.
        if (QFile::encodeName(source).toStdString() != path.native())
            return linux_trash::trash_exact_bytes(path, in_bin);
        QString in_trash;
        if (!QFile::moveToTrash(source, &in_trash)) return std::make_error_code(std::errc::io_error);
        in_bin = std::filesystem::path(QFile::encodeName(in_trash).toStdString());
        return {};
    }

    // The freedesktop trash notes each item as info/NAME.trashinfo beside files/NAME.
    std::error_code forget_restored(const std::filesystem::path& in_bin) override {
        const auto files = in_bin.parent_path();
        if (files.filename() != "files") return {};
        std::error_code ec;
        std::filesystem::path info = files.parent_path() / "info" / in_bin.filename();
        info += ".trashinfo";
        std::filesystem::remove(info, ec);
        return ec;
    }
};

} // namespace

RecycleBin& system_recycle_bin() {
    static FreedesktopTrash bin;
    return bin;
}

} // namespace tessaly::platform
