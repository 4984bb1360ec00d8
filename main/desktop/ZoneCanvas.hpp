#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace tessaly {

// The Desktop page's scaled model of the screen: it draws the zones it is given and reports
// the pointer's press, drag (first button held) and release in canvas pixels.
class ZoneCanvas : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QRectF rect; // canvas pixels
        QColor fill;
        QString label;
        bool selected = false;
    };

    static constexpr double resize_handle_size = 10;

    explicit ZoneCanvas(QWidget* parent);

    // Replaces what is drawn; items later in the list lie above earlier ones.
    void set_items(QList<Item> items);
    const QList<Item>& items() const { return items_; }

    // Where the name of a zone drawn at `rect` stands.
    QRectF label_rect(const QRectF& rect, const QString& label) const;
    // The name's colour on a zone of colour `fill`: white or near-black, whichever contrasts more.
    static QColor label_color(const QColor& fill);

Q_SIGNALS:
    void pressed(QPointF position);
    void dragged(QPointF position);
    void released(QPointF position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<Item> items_;
    bool dragging_ = false;
};

} // namespace tessaly
