#include "main/LogsPage.hpp"

#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

LogsPage::LogsPage(QWidget* parent, App* controller) : Page(parent, controller) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(make_return_button(), 0, Qt::AlignLeft);
    layout->addStretch(1);
}

} // namespace tessaly
