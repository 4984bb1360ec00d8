#pragma once

#include <QStyledItemDelegate>

namespace tessaly {

// Paints the Renaming page's file table where the dark table style would hide a row's own colours:
// the "--- Others ---" separator row, and the preview cells whose colour tells renamed from skipped.
class RenamingFileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Set on column 0 of the separator row.
    static constexpr int SEPARATOR_ROLE = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace tessaly
