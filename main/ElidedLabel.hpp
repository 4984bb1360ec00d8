#pragma once

#include <QLabel>

namespace tessaly {

// A one-line label that shortens its text in the middle with "…" when it has less room than the
// text needs, so a long path never pushes its neighbours out of a small window. The whole text
// stays in full_text() and in the tool tip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    QString full_text() const { return full_text_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_text_;
};

} // namespace tessaly
