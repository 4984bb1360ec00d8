#include "main/Page.hpp"

#include <QPushButton>

#include "back_function/runs/run_store.hpp"
#include "main/App.hpp"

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
    connect(button, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->show_frame(QStringLiteral("StartPage"));
    });
    return button;
}

} // namespace tessaly
