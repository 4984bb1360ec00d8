/*
 * Turns the outcome of a settings save into a warning box: the check on the save's result passes
 * any kept-aside name on to the function that words and shows the message.
 */
#include "main/shell/settings_notice.hpp"

#include <QString>

#include "main/shell/Dialogs.hpp"

namespace tessaly {

void tell_kept_aside(QWidget* parent, const std::string& path, const std::string& kept_as) {
    dialogs::warning(parent, QStringLiteral("Settings File Kept"),
                     QString::fromStdString(config::SettingsFile::kept_aside_message(path, kept_as)));
}

void tell_if_kept_aside(QWidget* parent, const config::SettingsFile& file,
                        const config::SettingsFile::Saved& saved) {
    if (saved.kept_aside) tell_kept_aside(parent, file.path(), *saved.kept_aside);
}

} // namespace tessaly
