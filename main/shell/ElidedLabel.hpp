#pragma once

#include <QLabel>
#include <QString>

namespace tessaly {

// A one-line label for a text that may not fit, such as a path: what does not fit is cut out of
// the middle, so both its start and its end stay readable, and the whole text is the tooltip.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    const QString& full_text() const { return full_text_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_elided();

    QString full_text_;
};

} // namespace tessaly
