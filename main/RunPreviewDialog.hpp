#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

namespace tessaly {

// What a run would do before it is done: the totals and cautions above, a table of the files
// (action, source, destination or new name, why), and a button that goes on or only Close.
class RunPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // `rows` hold the four cells split by tabs; `accept` empty: the dialog only informs.
    RunPreviewDialog(QWidget* parent, const QString& title, const QString& summary, const QStringList& rows,
                     const QString& accept);
};

} // namespace tessaly
