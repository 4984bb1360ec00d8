/*
 * Builds and fills the read-only tables of file changes. make() records which columns hold paths
 * only as the header's Stretch mode, and set_row() reads that mode back to decide which cells get
 * a tooltip, so changing a column's resize mode later also changes its tooltips. Rows must exist
 * before they are filled: reset_rows() first, then set_row() for each row.
 */
#include "main/JournalTable.hpp"

#include <algorithm>

#include <QHeaderView>
#include <QTableWidget>

#include "main/Styles.hpp"

namespace tessaly::journal_table {

namespace {

// Whether column `c` is a path column: those stretch, so their resize mode says it.
bool is_path_column(const QTableWidget* table, int c) {
    return table->horizontalHeader()->sectionResizeMode(c) == QHeaderView::Stretch;
}

} // namespace

QTableWidget* make(QWidget* parent, const char* object_name, std::initializer_list<Column> columns) {
    auto* table = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    table->setObjectName(QString::fromLatin1(object_name));
    QStringList headers;
    for (const Column& column : columns)
        headers << QString::fromLatin1(column.header);
    table->setHorizontalHeaderLabels(headers);
    styles::use_dark_table(table);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    auto* header = table->horizontalHeader();
    int c = 0;
    for (const Column& column : columns) {
        // Both calls must use the same `c`, so only the second one increments it.
        table->setColumnWidth(c, column.width);
        header->setSectionResizeMode(c++, column.path ? QHeaderView::Stretch : QHeaderView::Fixed);
    }
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    return table;
}

void reset_rows(QTableWidget* table, int count) {
    table->clearSelection();
    // Going through zero drops the old cells; setting the same count again would keep them with
    // their old texts and ids.
    table->setRowCount(0);
    table->setRowCount(count);
}

void set_row(QTableWidget* table, int row, const QVariant& id, const QStringList& texts) {
    // Surplus texts are ignored, and columns without a text get no item.
    for (int c = 0; c < texts.size() && c < table->columnCount(); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        if (c == 0) item->setData(Qt::UserRole, id);
        if (is_path_column(table, c)) item->setToolTip(texts[c]);
        table->setItem(row, c, item);
    }
}

std::vector<int> selected_rows(const QTableWidget* table) {
    std::vector<int> rows;
    for (const auto& index : table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model lists rows in the order of selection, not from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace tessaly::journal_table
