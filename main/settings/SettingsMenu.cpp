#include "main/settings/SettingsMenu.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/logs/HistorySettingsBox.hpp"
#include "platform/autostart.hpp"

namespace tessaly {

namespace {

QFont arial(int size, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(size);
    font.setBold(bold);
    return font;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    return l;
}

QLabel* hint(const QString& text, QWidget* parent) {
    auto* l = label(text, arial(9), parent);
    l->setObjectName(QStringLiteral("hintLabel"));
    l->setWordWrap(true);
    return l;
}

QComboBox* drop_down(const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setFont(arial(10));
    box->setMinimumContentsLength(18);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// Installed, the program lies in its private folder and the "tessaly" launcher on PATH picks the
// settings folder; run from a build, the program itself starts in the folder it runs in now.
platform::AutostartCommand autostart_command() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QFileInfo launcher(program.absolutePath() +
                             QStringLiteral("/" TESSALY_BIN_FROM_PRIVATE_DIR "/tessaly"));
    const std::vector<std::string> arguments{"--hidden", "--quiet"};
    if (launcher.isFile() && launcher.canonicalFilePath() != program.canonicalFilePath())
        return {"tessaly", arguments};
    return {common::to_path(program.absoluteFilePath().toStdString()), arguments,
            common::to_path(QDir::currentPath().toStdString())};
}

} // namespace

SettingsMenu::SettingsMenu(QWidget* parent, App* controller)
    : Page(parent, controller), autostart_entry_(platform::system_autostart()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->addWidget(label(QStringLiteral("Settings"), arial(24, true), this));
    top->addStretch(1);
    auto* back = make_return_button();
    disconnect(back, &QPushButton::clicked, nullptr, nullptr);
    connect(back, &QPushButton::clicked, this, &SettingsMenu::_on_return);
    top->addWidget(back, 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addSpacing(20);

    // Where the sections need more height than the window has (large fonts, a small screen) they
    // scroll, rather than every row being squeezed below its height.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsSections"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    sections_ = new QVBoxLayout();
    sections_->setSpacing(25);
    content_layout->addLayout(sections_);
    content_layout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    QVBoxLayout* general = add_section(QStringLiteral("General"));
    general->addWidget(label(QStringLiteral("Themes"), arial(10), this));
    theme_ = drop_down({QStringLiteral("Dark"), QStringLiteral("Light")}, this);
    theme_->setObjectName(QStringLiteral("themeChoice"));
    general->addWidget(theme_, 0, Qt::AlignLeft);
    general->addSpacing(15);
    general->addWidget(label(QStringLiteral("Language"), arial(10), this));
    language_ = drop_down({QStringLiteral("English (default)"), QStringLiteral("Deutsch"),
                           QString::fromUtf8("Українська"), QString::fromUtf8("Français")},
                          this);
    language_->setObjectName(QStringLiteral("languageChoice"));
    general->addWidget(language_, 0, Qt::AlignLeft);
    // Only the dark theme and English exist so far; the choices stay visible but cannot be made.
    for (QComboBox* box : {theme_, language_}) {
        box->setEnabled(false);
        box->setToolTip(QStringLiteral("Not available yet"));
    }
    general->addWidget(hint(QStringLiteral("Other themes and languages are not available yet."), this));
    general->addSpacing(15);

    autostart_ = new QCheckBox(QStringLiteral("Start Tessaly when I log in"), this);
    autostart_->setObjectName(QStringLiteral("autostartCheck"));
    autostart_->setFont(arial(10));
    autostart_->setToolTip(QString::fromStdString(autostart_entry_.location()));
    general->addWidget(autostart_, 0, Qt::AlignLeft);
    general->addWidget(
        hint(QStringLiteral("Tessaly then starts in the tray, so the automated folders, the desktop "
                            "sorting and the backups of VIP files run from the start."),
             this));
    connect(autostart_, &QCheckBox::toggled, this, &SettingsMenu::_on_autostart_toggled);

    add_section(QStringLiteral("History"))->addWidget(new HistorySettingsBox(this, controller_));

    QVBoxLayout* about = add_section(QStringLiteral("About"));
    auto* about_button = new QPushButton(QStringLiteral("&About Tessaly"), this);
    about_button->setObjectName(QStringLiteral("aboutButton"));
    connect(about_button, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->show_about();
    });
    about->addWidget(about_button, 0, Qt::AlignLeft);

    on_show();
}

QVBoxLayout* SettingsMenu::add_section(const QString& title) {
    auto* section = new QVBoxLayout();
    section->setSpacing(4);
    section->addWidget(label(title, arial(16, true), this));
    section->addSpacing(6);
    sections_->addLayout(section);
    return section;
}

void SettingsMenu::on_show() {
    // The entry may have been changed outside the program since the page was last shown.
    const QSignalBlocker quiet(autostart_);
    autostart_->setChecked(autostart_entry_.enabled());
}

void SettingsMenu::_on_autostart_toggled(bool on) {
    std::string error;
    const bool done =
        on ? autostart_entry_.enable(autostart_command(), error) : autostart_entry_.disable(error);
    if (done) return;
    {
        const QSignalBlocker quiet(autostart_);
        autostart_->setChecked(!on);
    }
    dialogs::error(this, QStringLiteral("Start at log-in"),
                   (on ? QStringLiteral("Tessaly could not be set to start at log-in: %1")
                       : QStringLiteral("Tessaly could not be kept from starting at log-in: %1"))
                       .arg(QString::fromStdString(error)));
}

void SettingsMenu::_on_return() {
    const std::string line = "Збережено налаштування: Тема=" + theme_->currentText().toStdString() +
                             ", Мова=" + language_->currentText().toStdString() +
                             ", Автозапуск=" + (autostart_->isChecked() ? "True" : "False");
    common::print_line(line);
    controller_->show_frame(QStringLiteral("StartPage"));
}

} // namespace tessaly
