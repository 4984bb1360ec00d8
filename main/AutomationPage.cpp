#include "main/AutomationPage.hpp"

#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

AutomationPage::AutomationPage(QWidget* parent, App* controller) : Page(parent, controller) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(make_return_button(), 0, Qt::AlignLeft);
    layout->addStretch(1);
}

} // namespace tessaly
