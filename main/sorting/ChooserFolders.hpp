#pragma once

#include <QMap>
#include <QString>

namespace tessaly {

// Where the file and folder choosers start: the folder the caller names when it exists, else the
// folder last chosen for the same purpose, else the user's home. With a file, the folders last
// chosen are kept there across runs.
class ChooserFolders {
public:
    // Reads the folders kept in `file` and keeps later choices there; an empty name keeps them in memory
    // only.
    void keep_in(const QString& file);

    // The folder a chooser for `purpose` opens in.
    QString start_for(const QString& purpose, const QString& requested) const;
    // Notes the folder of what was chosen: the folder itself, or the folder of a chosen file.
    void remember(const QString& purpose, const QString& chosen, bool chosen_is_folder);

private:
    QMap<QString, QString> last_;
    QString file_;
};

} // namespace tessaly
