/*
 * Paints a list of coloured, labelled rectangles and turns left-button mouse events into signals.
 * set_items() swaps the list and asks for a repaint, and paintEvent() draws from that list alone.
 * The mouse handlers share only dragging_ and change no item: whoever receives the signals decides
 * what moved and passes a new list.
 */
#include "main/desktop/ZoneCanvas.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tessaly {

namespace {
const QColor canvas_background(QStringLiteral("#3C3F41"));
const QColor dark_label(QStringLiteral("#1E1E1E"));

// The relative luminance of a colour (WCAG 2), 0 for black to 1 for white.
double luminance(const QColor& c) {
    // Undoes the sRGB gamma, with a straight line near black and a power curve above it. The
    // weights below add up to 1, so white gives exactly 1.
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
} // namespace

ZoneCanvas::ZoneCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zoneCanvas"));
    setFocusPolicy(Qt::NoFocus);
    // Tells Qt not to clear the widget first, so paintEvent() must fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(10);
    setFont(font);
    // Until the page lays it out, the canvas has no usable size.
    setGeometry(0, 0, 1, 1);
}

void ZoneCanvas::set_items(QList<Item> items) {
    items_ = std::move(items);
    update();
}

// Measures with the widget's font, which is also the one the painter starts with in paintEvent().
// The box is centred but not clipped, so a long name reaches past a small zone.
QRectF ZoneCanvas::label_rect(const QRectF& rect, const QString& label) const {
    QRectF box = QFontMetricsF(font()).boundingRect(label);
    box.moveCenter(rect.center());
    return box;
}

QColor ZoneCanvas::label_color(const QColor& fill) {
    const double l = luminance(fill);
    // Contrast is (lighter + 0.05) / (darker + 0.05). On a white fill, white text scores 1.05 /
    // 1.05 = 1 and the dark label about 16.7, so dark wins; on black, white scores 21. A tie goes
    // to white.
    const double against_white = 1.05 / (l + 0.05);
    const double against_dark = (l + 0.05) / (luminance(dark_label) + 0.05);
    return against_dark > against_white ? dark_label : QColor(Qt::white);
}

void ZoneCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), canvas_background);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (items_.isEmpty()) {
        // Skips the hint while the canvas still has the 1 by 1 size given in the constructor.
        if (width() > 1 && height() > 1) {
            QFont hint(QStringLiteral("Sans Serif"));
            hint.setPointSize(12);
            painter.setFont(hint);
            painter.setPen(Qt::white);
            painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter,
                             QStringLiteral("Add a new zone to begin"));
        }
        return;
    }
    for (const Item& item : items_) {
        painter.setBrush(item.fill);
        if (item.selected) {
            QPen outline(Qt::white);
            outline.setWidth(2);
            outline.setJoinStyle(Qt::MiterJoin);
            painter.setPen(outline);
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.drawRect(item.rect);

        painter.setPen(label_color(item.fill));
        painter.drawText(label_rect(item.rect, item.label), Qt::AlignCenter, item.label);

        if (item.selected) {
            // For a zone whose bottom right corner is (150, 140), the handle covers (140, 130) to
            // (150, 140), inside the zone.
            const QPointF corner = item.rect.bottomRight();
            painter.fillRect(QRectF(corner - QPointF(resize_handle_size, resize_handle_size), corner),
                             Qt::white);
        }
    }
}

void ZoneCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    Q_EMIT pressed(event->position());
}

void ZoneCanvas::mouseMoveEvent(QMouseEvent* event) {
    // While the button is held Qt keeps sending moves from outside the widget, so positions can be
    // negative or beyond its size.
    if (dragging_) Q_EMIT dragged(event->position());
}

void ZoneCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    Q_EMIT released(event->position());
}

} // namespace tessaly
