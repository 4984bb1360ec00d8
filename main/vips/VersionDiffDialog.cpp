/*
 * Shows the lines of a finished comparison in a read-only window, coloured by their first
 * character. The constructor does all the work, and text() gives back what the view holds.
 */
#include "main/vips/VersionDiffDialog.hpp"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tessaly {

VersionDiffDialog::VersionDiffDialog(QWidget* parent, const QString& title, const QString& heading,
                                     const std::vector<std::string>& hunks)
    : QDialog(parent) {
    setObjectName(QStringLiteral("versionDiffDialog"));
    setWindowTitle(title);
    // Closing the window deletes it, so it must be created with new, and a pointer to it is not
    // valid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(820, 520);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(heading, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("diffView"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QTextCursor cursor(view_->document());
    QTextCharFormat plain, removed, added, hunk;
    removed.setForeground(QColor(0xff, 0x80, 0x80));
    added.setForeground(QColor(0x80, 0xe0, 0x80));
    hunk.setForeground(QColor(0x80, 0xb0, 0xff));
    bool first = true;
    for (const auto& line : hunks) {
        // The break goes before each line but the first, so three lines give exactly three blocks
        // and no blank one at the end.
        if (!first) cursor.insertBlock();
        first = false;
        const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        // front() must not be called on an empty string; a space stands in and gives the plain
        // colour. "-old" turns red, "+new" green and "@@ -1 +1 @@" blue.
        const QChar mark = text.isEmpty() ? QChar(' ') : text.front();
        cursor.insertText(text, mark == QLatin1Char('-')   ? removed
                                : mark == QLatin1Char('+') ? added
                                : mark == QLatin1Char('@') ? hunk
                                                           : plain);
    }
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString VersionDiffDialog::text() const {
    return view_->toPlainText();
}

} // namespace tessaly
