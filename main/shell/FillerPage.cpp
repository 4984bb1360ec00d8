/*
 * Builds a page with one large centred label and a return button that lies outside the layout.
 */
#include "main/shell/FillerPage.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

FillerPage::FillerPage(QWidget* parent, App* controller) : Page(parent, controller) {
    auto* label = new QLabel(QStringLiteral("Placeholder"), this);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(20);
    label->setFont(font);
    label->setObjectName(QStringLiteral("placeholderLabel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 50, 0, 0);
    layout->addWidget(label, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);

    // No layout manages the button, so it is sized and placed here; the top margin of 50 leaves
    // room for it.
    auto* back = make_return_button(QStringLiteral("< &Return"));
    back->adjustSize();
    back->move(10, 10);
}

} // namespace tessaly
