/*
 * Keeps the whole text apart from the shortened copy that QLabel paints, and works out that copy
 * again whenever the text is set or the label is resized.
 */
#include "main/ElidedLabel.hpp"

#include <QFontMetrics>

namespace tessaly {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::set_full_text(const QString& text) {
    full_text_ = text;
    setToolTip(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for a short beginning and end around the ellipsis.
    const QFontMetrics metrics(font());
    const int least = metrics.horizontalAdvance(QStringLiteral("0000000000"));
    return {std::min(least, sizeHint().width()), metrics.height()};
}

QSize ElidedLabel::sizeHint() const {
    // Measured from the whole text, not the painted one; otherwise a label that was shortened once
    // would go on asking for the shortened width after room came back.
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(full_text_) + 2 * margin() + m.left() + m.right() + 1,
            metrics.height() + 2 * margin() + m.top() + m.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    setText(fontMetrics().elidedText(full_text_, Qt::ElideMiddle, std::max(room, 0)));
}

} // namespace tessaly
