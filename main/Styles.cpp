#include "main/Styles.hpp"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

namespace tessaly::styles {

QString shared_style_sheet() {
    // The window's own pieces are styled here too, once for the whole program: a style sheet set on
    // a single widget costs a style of its own for that widget at start-up.
    return QStringLiteral(R"(
QWidget#App, QWidget#container, tessaly--StartPage, tessaly--ActionTile { background-color: #2B2B2B; }
tessaly--FillerPage { background-color: #3C3C3C; }
tessaly--StartPage QLabel, tessaly--FillerPage QLabel { color: white; background: transparent; }
QLabel#tileImage { border: 2px solid #3A3A3A; background-color: #2B2B2B; }
*[tessalyStyle="DarkTable"] {
    background-color: #3C3F41; alternate-background-color: #2A2D2E; color: white;
    selection-background-color: #1E5F8A; selection-color: white; border: none;
}
QTableView[tessalyStyle="DarkTable"] QTableCornerButton::section { background-color: #3C3F41; border: none; }
*[tessalyStyle="DarkTable"]::item { background-color: #2A2D2E; color: white; min-height: 25px; }
*[tessalyStyle="DarkTable"]::item:selected { background-color: #1E5F8A; color: white; }
*[tessalyStyle="DarkTable"] QHeaderView { background-color: #3C3F41; border: none; }
*[tessalyStyle="DarkTable"] QHeaderView::section {
    background-color: #565A5E; color: white; border: none; padding: 3px 6px;
}
*[tessalyStyle="DarkTable"] QHeaderView::section:hover { background-color: #6A6E71; }
QPushButton {
    background-color: #565A5E; color: white; font-family: "Sans Serif"; font-size: 10pt;
    border: none; padding: 4px 12px;
}
QPushButton:hover, QPushButton:pressed { background-color: #6A6E71; }
QPushButton:disabled { background-color: #45484B; color: #9A9A9A; }
)");
}

void use_dark_table(QAbstractItemView* view) {
    view->setProperty("tessalyStyle", QStringLiteral("DarkTable"));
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
