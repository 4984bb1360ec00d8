#include "main/shell/AboutDialog.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "back_function/common/paths.hpp"
#include "back_function/renaming/renaming_profiles.hpp"

namespace tessaly {

namespace {

QString html_escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QLabel* text_label(const QString& html, QWidget* parent) {
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent, const QString& journal_source) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About Tessaly"));

    const QString settings = QDir::toNativeSeparators(QDir::currentPath());
    const QString renaming = QString::fromStdString(common::to_utf8(renaming::renaming_config_path()));
    const QStringList facts{
        QStringLiteral("Tessaly " TESSALY_VERSION),
        QStringLiteral("Keeps your files in order: sorting, renaming, a log of file activity, automated "
                       "folders, backups of important files and a tidy desktop."),
        QStringLiteral("Licence: proprietary. Copyright 2026 Corvendi; all rights reserved."),
        QStringLiteral("Settings files: %1").arg(settings),
        QStringLiteral("Renaming profiles: %1").arg(QDir::toNativeSeparators(renaming)),
        QStringLiteral("File activity: %1").arg(journal_source),
    };
    facts_ = facts.join(QLatin1Char('\n'));

    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QString::fromStdString(common::resource_path("bin/main_icon.png"))));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* title = text_label(QStringLiteral("<b style=\"font-size: 16pt\">%1</b><br>%2")
                                 .arg(html_escaped(facts[0]), html_escaped(facts[1])),
                             this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    head->addWidget(title, 1);
    layout->addLayout(head);

    QString details;
    for (qsizetype i = 2; i < facts.size(); ++i) {
        const qsizetype colon = facts[i].indexOf(QLatin1Char(':'));
        details += QStringLiteral("<p><b>%1</b>%2</p>")
                       .arg(html_escaped(facts[i].left(colon + 1)), html_escaped(facts[i].mid(colon + 1)));
    }
    auto* body = text_label(details, this);
    body->setObjectName(QStringLiteral("aboutDetails"));
    body->setMinimumWidth(420);
    layout->addWidget(body);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

} // namespace tessaly
