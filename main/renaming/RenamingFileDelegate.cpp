/*
 * Paints the cells that carry their own colours and leaves the others to the standard delegate.
 * The background or the item without its text is drawn first, then the text on top in the cell's
 * foreground colour.
 */
#include "main/renaming/RenamingFileDelegate.hpp"

#include <QApplication>
#include <QPainter>

#include "main/shell/Styles.hpp"

namespace tessaly {

void RenamingFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The role is set on column 0 only, so a cell in another column looks there.
    const bool separator = index.sibling(index.row(), 0).data(SEPARATOR_ROLE).toBool();
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (!separator && !foreground.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Emptied so that drawControl does not paint the text as well.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    painter->save();
    if (separator)
        painter->fillRect(opt.rect, index.data(Qt::BackgroundRole).value<QBrush>());
    else
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->restore();
    styles::draw_item_text(painter, opt, text, foreground.value<QBrush>().color(), Qt::ElideRight);
}

} // namespace tessaly
