#include "main/shell/ActionTile.hpp"

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include "main/shell/App.hpp"

namespace tessaly {

ActionTile::ActionTile(const QString& label, const QString& image_path, int shrink, QWidget* parent)
    : QFrame(parent) {
    QImage image(image_path);
    if (image.isNull()) throw StartupError("cannot read the tile image " + image_path.toStdString());
    // Nearest-pixel scaling keeps every n-th pixel, as the tiles were drawn for.
    image = image.scaled(image.width() / shrink, image.height() / shrink, Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);

    setObjectName(QStringLiteral("tile_") + label);
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the tiles, and the theme draws a ring around the focused one.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);

    auto* layout = new QVBoxLayout(this);
    // The theme's 2-pixel focus ring is part of the tile's space around it; the start page adds
    // room between tiles that it gives up first in a narrow window.
    layout->setContentsMargins(9, 8, 9, 8);
    layout->setSpacing(5);

    image_ = new QLabel(this);
    image_->setObjectName(QStringLiteral("tileImage"));
    image_->setPixmap(QPixmap::fromImage(image));
    image_->setAlignment(Qt::AlignCenter);
    layout->addWidget(image_, 0, Qt::AlignHCenter);

    text_ = new QLabel(label, this);
    text_->setObjectName(QStringLiteral("tileLabel"));
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(12);
    text_->setFont(font);
    text_->setAlignment(Qt::AlignCenter);
    layout->addWidget(text_, 0, Qt::AlignHCenter);
}

void ActionTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        event->accept();
        Q_EMIT clicked();
        return;
    default:
        break;
    }
    QFrame::keyPressEvent(event);
}

void ActionTile::mousePressEvent(QMouseEvent* event) {
    // Presses on child labels arrive here too; only the label text is exempt.
    if (event->button() == Qt::LeftButton && !text_->geometry().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    event->accept();
}

} // namespace tessaly
