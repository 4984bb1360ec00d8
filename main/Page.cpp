#include "main/Page.hpp"

#include <QPushButton>

#include "main/App.hpp"

namespace tessaly {

Page::Page(QWidget* parent, App* controller) : QWidget(parent), controller_(controller) {
    setAttribute(Qt::WA_StyledBackground, true);
}

QPushButton* Page::make_return_button(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("returnButton"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->show_frame(QStringLiteral("StartPage"));
    });
    return button;
}

} // namespace tessaly
