#pragma once

#include <initializer_list>
#include <vector>

#include <QStringList>
#include <QVariant>

class QTableWidget;
class QWidget;

namespace tessaly::journal_table {

// One column of a table of file changes: its header, its width, and whether it takes the room
// left (the path columns, which also show their whole text as a tooltip).
struct Column {
    const char* header;
    int width;
    bool path = false;
};

// The table the live log and the history show their changes in: whole rows chosen, several at a
// time, read-only, no grid, long paths elided in the middle.
QTableWidget* make(QWidget* parent, const char* object_name, std::initializer_list<Column> columns);

// Empties the table and gives it `count` empty rows.
void reset_rows(QTableWidget* table, int count);

// Fills `row` with `texts`, one a column; its first cell holds `id` for the selection to give back.
void set_row(QTableWidget* table, int row, const QVariant& id, const QStringList& texts);

// The chosen rows, top first.
std::vector<int> selected_rows(const QTableWidget* table);

} // namespace tessaly::journal_table
