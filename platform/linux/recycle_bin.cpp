#include "platform/recycle_bin.hpp"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

namespace tessaly::platform {
namespace {

class FreedesktopTrash : public RecycleBin {
public:
    std::error_code move_to_recycle_bin(const std::filesystem::path& path) override {
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return std::make_error_code(std::errc::no_such_file_or_directory);
        // Without the XDG data folder Qt 6.4 "trashes" into the working directory and reports success.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (data.isEmpty() || !QDir().mkpath(data)) return std::make_error_code(std::errc::permission_denied);
        const QString source = QFile::decodeName(path.c_str());
        QString in_trash;
        if (!QFile::moveToTrash(source, &in_trash)) return std::make_error_code(std::errc::io_error);
        return {};
    }
};

} // namespace

RecycleBin& system_recycle_bin() {
    static FreedesktopTrash bin;
    return bin;
}

} // namespace tessaly::platform
