#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QPlainTextEdit;

namespace tessaly {

// A text version compared with the current file: the unified hunks, removed lines red, added
// lines green. Not modal, so that several comparisons can stay open beside the page.
class VersionDiffDialog : public QDialog {
    Q_OBJECT
public:
    VersionDiffDialog(QWidget* parent, const QString& title, const QString& heading,
                      const std::vector<std::string>& hunks);

    QString text() const;

private:
    QPlainTextEdit* view_ = nullptr;
};

} // namespace tessaly
