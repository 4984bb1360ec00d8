#include "main/Page.hpp"

#include <QPushButton>
#include <QShortcut>

#include "main/App.hpp"

namespace tessaly {

Page::Page(QWidget* parent, App* controller) : QWidget(parent), controller_(controller) {
    setAttribute(Qt::WA_StyledBackground, true);
}

QPushButton* Page::make_return_button(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("returnButton"));
    button->setToolTip(QStringLiteral("Back to the start page (Esc)"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->show_frame(QStringLiteral("StartPage"));
    });
    // Esc acts as the button. The shortcut lives only while its page is the one shown, and a
    // focused widget that uses Esc itself (an open list, a cell being edited) keeps it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("returnShortcut"));
    connect(escape, &QShortcut::activated, button, [button] {
        if (button->isVisible() && button->isEnabled()) button->click();
    });
    return button;
}

} // namespace tessaly
