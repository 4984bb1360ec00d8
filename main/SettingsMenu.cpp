/*
 * Builds a page with a theme choice, a language choice, an autostart tick and the history settings
 * box. The three helpers at the top give labels and drop-downs one look, while the page's style
 * sheet colours the boxes and buttons. Leaving through the return button prints the three choices
 * to the console and then shows the start page; the inputs are not read anywhere else here.
 */
#include "main/SettingsMenu.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "main/App.hpp"
#include "main/HistorySettingsBox.hpp"

namespace tessaly {

namespace {

QFont arial(int size, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(size);
    font.setBold(bold);
    return font;
}

// Each label carries its own colour rule, since the page's style sheet has none for QLabel; the
// font comes separately through setFont.
QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
    return l;
}

// The width follows the 18 character minimum and not the longest item, so both boxes come out
// equally wide whatever they list.
QComboBox* drop_down(const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setFont(arial(10));
    box->setMinimumContentsLength(18);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

} // namespace

SettingsMenu::SettingsMenu(QWidget* parent, App* controller) : Page(parent, controller) {
    // In a style sheet selector Qt writes the namespace separator "::" as "--", so the first rule
    // matches tessaly::SettingsMenu. A renamed class or namespace needs the same change here, or
    // the page loses its background.
    setStyleSheet(QStringLiteral(R"(
tessaly--SettingsMenu { background-color: #2B2B2B; }
QComboBox {
    background-color: #3C3F41; color: #FFFFFF; border: 1px solid #2B2B2B; padding: 3px 6px;
}
QComboBox:focus { border: 1px solid #FFFFFF; }
QComboBox:hover, QComboBox:on { background-color: #3C3F41; color: #FFFFFF; }
QComboBox QAbstractItemView {
    background-color: #2B2B2B; color: #FFFFFF; selection-background-color: #3C3F41; border: 1px solid #3C3F41;
}
QCheckBox { background-color: #2B2B2B; color: #FFFFFF; }
QCheckBox:hover { background-color: #3C3F41; }
QCheckBox::indicator { width: 14px; height: 14px; background-color: #2B2B2B; border: 1px solid #FFFFFF; }
QCheckBox::indicator:checked { background-color: #FFFFFF; }
QPushButton#returnButton {
    color: white; font-family: Arial; font-size: 10pt; font-weight: bold; padding: 5px; background-color: #565A5E;
}
QPushButton#returnButton:pressed { background-color: #2B2B2B; }
)"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->addWidget(label(QStringLiteral("Settings (currently in developing;))"), arial(24, true), this));
    top->addStretch(1);
    auto* back = make_return_button();
    // Every receiver that make_return_button may have connected is dropped first, so that a click
    // runs _on_return alone and the page is not left before the choices are printed.
    disconnect(back, &QPushButton::clicked, nullptr, nullptr);
    connect(back, &QPushButton::clicked, this, &SettingsMenu::_on_return);
    top->addWidget(back, 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addSpacing(20);

    layout->addWidget(label(QStringLiteral("General"), arial(16, true), this));
    layout->addSpacing(10);
    layout->addWidget(label(QStringLiteral("Themes"), arial(10), this));
    theme_ = drop_down({QStringLiteral("Dark"), QStringLiteral("Light")}, this);
    theme_->setObjectName(QStringLiteral("themeChoice"));
    layout->addWidget(theme_, 0, Qt::AlignLeft);
    layout->addSpacing(15);
    layout->addWidget(label(QStringLiteral("Language"), arial(10), this));
    // The first item added becomes the current one, so the order of the list also sets the choice
    // shown at the start.
    language_ = drop_down({QStringLiteral("English (default)"), QStringLiteral("Deutsch"),
                           QString::fromUtf8("Українська"), QString::fromUtf8("Français")},
                          this);
    language_->setObjectName(QStringLiteral("languageChoice"));
    layout->addWidget(language_, 0, Qt::AlignLeft);
    layout->addSpacing(15);
    autostart_ = new QCheckBox(QStringLiteral("Synchronise booting with system"), this);
    autostart_->setObjectName(QStringLiteral("autostartCheck"));
    autostart_->setFont(arial(10));
    layout->addWidget(autostart_, 0, Qt::AlignLeft);
    layout->addSpacing(15);
    // The box belongs to this page as its parent and gets the same controller.
    layout->addWidget(new HistorySettingsBox(this, controller_));
    layout->addStretch(1);
}

void SettingsMenu::_on_return() {
    // With the inputs untouched the line ends in "Тема=Dark, Мова=English (default),
    // Автозапуск=False". The texts are the shown item names, so renaming an item changes the
    // output too.
    const std::string line = "Збережено налаштування: Тема=" + theme_->currentText().toStdString() +
                             ", Мова=" + language_->currentText().toStdString() +
                             ", Автозапуск=" + (autostart_->isChecked() ? "True" : "False");
    common::print_line(line);
    controller_->show_frame(QStringLiteral("StartPage"));
}

} // namespace tessaly
