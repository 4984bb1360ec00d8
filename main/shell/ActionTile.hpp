#pragma once

#include <QFrame>

class QLabel;

namespace tessaly {

// A start-page tile: an image with a label below it. A left click on the image or on the
// tile's own background emits clicked(); the label text does not react. With the keyboard focus,
// Space or Return emits clicked() too.
class ActionTile : public QFrame {
    Q_OBJECT
public:
    // `image_path` is shown scaled down by `shrink` (2 keeps every second pixel). Throws
    // StartupError when the image cannot be read.
    ActionTile(const QString& label, const QString& image_path, int shrink, QWidget* parent);

    QLabel* image_label() const { return image_; }
    QLabel* text_label() const { return text_; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* image_;
    QLabel* text_;
};

} // namespace tessaly
