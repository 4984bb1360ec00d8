#pragma once

#include <QString>

class QAbstractItemView;
class QColor;
class QPainter;
class QPushButton;
class QStyleOptionViewItem;

namespace tessaly {

// The shared background colour of the window and most pages.
inline const QString bg_c = QStringLiteral("#2B2B2B");

namespace styles {

// The shared styles live in the theme (bin/azure.qss); these mark the widgets its rules select.

// Gives a table or tree the dark table style: dark rows 25 pixels high and flat headings.
void use_dark_table(QAbstractItemView* view);

// Marks a primary action button ("Start Sorting", "Save", ...); it looks like the default button.
void use_red_button(QPushButton* button);

// Draws an item's text in its own colour, which the dark table style would paint over: within
// the item's rect less 4 pixels each side, vertically centred, elided to fit.
void draw_item_text(QPainter* painter, const QStyleOptionViewItem& option, const QString& text,
                    const QColor& colour, Qt::TextElideMode elide);

} // namespace styles
} // namespace tessaly
