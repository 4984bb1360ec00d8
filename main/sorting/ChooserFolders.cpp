#include "main/sorting/ChooserFolders.hpp"

#include <QDir>
#include <QFileInfo>

#include "back_function/config/profiles.hpp"

namespace tessaly {

namespace {

// The folder itself, or the nearest folder above it that still exists.
QString existing_folder(const QString& path) {
    if (path.isEmpty()) return {};
    QString folder = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder) return {};
        folder = above;
    }
    return folder;
}

} // namespace

void ChooserFolders::keep_in(const QString& file) {
    file_ = file;
    if (file_.isEmpty()) return;
    // Only folder names are kept here; anything else would be lost by the next save.
    const config::Json kept = config::reading_profs(
        false, file_.toStdString(), [](const config::Json& value) -> std::optional<std::string> {
            if (!value.is_object())
                return "expected an object, found " + config::SettingsFile::type_words(value);
            for (const auto& [purpose, folder] : value.items())
                if (!folder.is_string())
                    return "expected a string as \"" + purpose + "\", found " +
                           config::SettingsFile::type_words(folder);
            return std::nullopt;
        });
    if (!kept.is_object()) return;
    for (const auto& [purpose, folder] : kept.items())
        if (folder.is_string())
            last_.insert(QString::fromStdString(purpose), QString::fromStdString(folder.get<std::string>()));
}

QString ChooserFolders::start_for(const QString& purpose, const QString& requested) const {
    if (!requested.isEmpty() && QFileInfo(requested).isDir()) return requested;
    if (const QString last = existing_folder(last_.value(purpose));
        !last.isEmpty() && last != QDir::rootPath())
        return last;
    return QDir::homePath();
}

void ChooserFolders::remember(const QString& purpose, const QString& chosen, bool chosen_is_folder) {
    if (chosen.isEmpty()) return;
    const QString folder = chosen_is_folder ? chosen : QFileInfo(chosen).absolutePath();
    if (last_.value(purpose) == folder) return;
    last_.insert(purpose, folder);
    if (file_.isEmpty()) return;
    config::Json kept = config::Json::object();
    for (auto it = last_.cbegin(); it != last_.cend(); ++it) // in the order of the purposes' names
        kept[it.key().toStdString()] = it.value().toStdString();
    // Losing this file only costs a walk to the folder next time; nothing to tell the user.
    config::writing_profs(file_.toStdString(), kept);
}

} // namespace tessaly
