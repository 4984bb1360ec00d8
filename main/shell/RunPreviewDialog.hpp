#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QTreeWidget;

namespace tessaly {

// What a run would do before it is done: the heading, the cautions set apart, the totals, a table
// of the files (action, source, destination or new name, why), and a button that goes on or only
// Close. Sized to the window it belongs to, and resizable; "Why" takes the width the other columns
// leave and wraps.
class RunPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // `summary` holds the heading, "Caution: ..." lines and the totals, one per line; `rows` hold
    // the four cells split by tabs; `accept` empty: the dialog only informs.
    RunPreviewDialog(QWidget* parent, const QString& title, const QString& summary, const QStringList& rows,
                     const QString& accept);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_columns();

    QTreeWidget* table_ = nullptr;
    int content_widths_[3] = {0, 0, 0}; // the widest cell of Action, File and Destination
};

} // namespace tessaly
