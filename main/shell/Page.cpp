#include "main/shell/Page.hpp"

#include <QPushButton>
#include <QShortcut>

#include "back_function/runs/run_store.hpp"
#include "main/shell/App.hpp"

namespace tessaly {

Page::Page(QWidget* parent, App* controller) : QWidget(parent), controller_(controller) {
    setAttribute(Qt::WA_StyledBackground, true);
}

std::shared_ptr<runs::RunStore> Page::run_store() {
    if (controller_) return controller_->run_store();
    if (!own_run_store_) own_run_store_ = std::make_shared<runs::RunStore>(runs::RunStore::default_file());
    return own_run_store_;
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
