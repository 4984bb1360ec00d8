#pragma once

#include <QStringList>

class QWidget;

namespace tessaly::test {

// What a user would see cut or covered in `root` as it is laid out now, one line per fault:
// a widget smaller than it needs (its minimum size hint, the height its text needs at its width),
// a widget reaching outside its parent, siblings covering each other, a table column that cannot
// be brought into view. The inner parts of compound widgets (a drop-down's list, a table's cells)
// are theirs to manage and not looked at; the contents of a scroll area may exceed it where it
// can scroll that way.
QStringList layout_faults(QWidget* root);

} // namespace tessaly::test
