// Qt reads the XDG user directories the way the desktops do; this file includes no GIO header.
#include "platform/desktop_list_view.hpp"

#include <QDir>
#include <QStandardPaths>

namespace tessaly::platform {

std::filesystem::path desktop_folder() {
    // DesktopLocation is XDG_DESKTOP_DIR of user-dirs.dirs, or the home folder joined with "Desktop".
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/Desktop");
    const QByteArray bytes = QFile::encodeName(folder);
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace tessaly::platform
