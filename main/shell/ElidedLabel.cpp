/*
 * Keeps the whole text apart from the shown one, so that each resize shortens the original again
 * and a wider label regains what was cut.
 */
#include "main/shell/ElidedLabel.hpp"

#include <QFontMetrics>
#include <QResizeEvent>

namespace tessaly {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_full_text(text);
}

void ElidedLabel::set_full_text(const QString& text) {
    full_text_ = text;
    setToolTip(text);
    show_elided();
}

// A minimum width of 0 lets a layout make the label narrower than its text.
QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    show_elided();
}

void ElidedLabel::show_elided() {
    const int room = contentsRect().width();
    setText(room > 0 ? fontMetrics().elidedText(full_text_, Qt::ElideMiddle, room) : full_text_);
}

} // namespace tessaly
