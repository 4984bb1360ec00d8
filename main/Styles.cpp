/*
 * Marks widgets with a tessalyStyle property that names their look, and evens out row heights for
 * tables and trees.
 */
#include "main/Styles.hpp"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

namespace tessaly::styles {

void use_dark_table(QAbstractItemView* view) {
    view->setProperty("tessalyStyle", QStringLiteral("DarkTable"));
    // Other kinds of item view get the property alone, since the row settings exist on these two
    // classes.
    if (auto* table = qobject_cast<QTableView*>(view)) {
        table->verticalHeader()->setDefaultSectionSize(25);
        table->verticalHeader()->setMinimumSectionSize(25);
    }
    if (auto* tree = qobject_cast<QTreeView*>(view)) tree->setUniformRowHeights(true);
}

void use_red_button(QPushButton* button) {
    button->setProperty("tessalyStyle", QStringLiteral("Red"));
}

} // namespace tessaly::styles
