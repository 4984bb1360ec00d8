/*
 * Ties widgets to the style sheet through their "tessalyStyle" property and sets row heights and
 * item text from code.
 */
#include "main/shell/Styles.hpp"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>

namespace tessaly::styles {

void use_dark_table(QAbstractItemView* view) {
    // Qt matches property selectors when it polishes a widget, so a call after that needs a
    // repolish to show.
    view->setProperty("tessalyStyle", QStringLiteral("DarkTable"));
    if (auto* table = qobject_cast<QTableView*>(view)) {
        table->verticalHeader()->setDefaultSectionSize(25);
        table->verticalHeader()->setMinimumSectionSize(25);
    }
    // Lets the tree measure one row for all, which is right only while the rows are equally high.
    if (auto* tree = qobject_cast<QTreeView*>(view)) tree->setUniformRowHeights(true);
}

void use_red_button(QPushButton* button) {
    button->setProperty("tessalyStyle", QStringLiteral("Red"));
}

void draw_item_text(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                    const QColor& colour, Qt::TextElideMode elide) {
    // A view paints its items with one shared painter, so pen and font must be put back.
    painter->save();
    const QRect area = option.rect.adjusted(4, 0, -4, 0);
    painter->setPen(colour);
    painter->setFont(option.font);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(text, elide, area.width()));
    painter->restore();
}

} // namespace tessaly::styles
