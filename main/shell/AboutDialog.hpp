#pragma once

#include <QDialog>

namespace tessaly {

// "About Tessaly": the version, the licence, where the settings files live and where the Logs
// page's file activity comes from.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // `journal_source` says in one line where the file activity comes from.
    AboutDialog(QWidget* parent, const QString& journal_source);

    // The dialog's text, one fact per line, as shown.
    QString facts() const { return facts_; }

private:
    QString facts_;
};

} // namespace tessaly
