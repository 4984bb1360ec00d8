/*
 * Lays out a summary, a four-column table and the closing buttons for a list of tab-separated
 * rows. All the work happens in the constructor; afterwards the caller only needs the dialog's
 * accepted or rejected result.
 */
#include "main/RunPreviewDialog.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessaly {

RunPreviewDialog::RunPreviewDialog(QWidget* parent, const QString& title, const QString& summary,
                                   const QStringList& rows, const QString& accept)
    : QDialog(parent) {
    setObjectName(QStringLiteral("runPreviewDialog"));
    setWindowTitle(title);
    resize(900, 520);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(summary, this);
    text->setObjectName(QStringLiteral("previewSummary"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);

    auto* table = new QTreeWidget(this);
    table->setObjectName(QStringLiteral("previewTable"));
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true); // keeps a list of many thousand files quick to lay out
    // A long path keeps its file name in view.
    table->setTextElideMode(Qt::ElideMiddle);
    table->setHeaderLabels({QStringLiteral("Action"), QStringLiteral("File"), QStringLiteral("Destination"),
                            QStringLiteral("Why")});
    // The items are created without a parent and handed over in one call, which gives the tree
    // their ownership and spares it an insertion per row.
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const QString& row : rows) {
        // split() keeps empty parts, so a row with a blank destination still has four cells and
        // its reason stays in column 3.
        const QStringList cells = row.split(QLatin1Char('\t'));
        auto* item = new QTreeWidgetItem(cells);
        for (int column = 0; column < cells.size(); ++column)
            item->setToolTip(column, cells[column]); // the whole text of a cell cut short
        items.append(item);
    }
    table->addTopLevelItems(items);
    table->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The fixed widths add up to 710 of the initial 900 pixels; the last column takes what is
    // left.
    table->setColumnWidth(0, 150);
    table->setColumnWidth(1, 280);
    table->setColumnWidth(2, 280);
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(this);
    // Without an accept text there is only Close, which has the reject role, so no button can
    // accept the dialog.
    if (!accept.isEmpty()) {
        auto* go = buttons->addButton(accept, QDialogButtonBox::AcceptRole);
        go->setObjectName(QStringLiteral("previewAcceptButton"));
        buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("previewCancelButton"));
    } else {
        buttons->addButton(QDialogButtonBox::Close)->setObjectName(QStringLiteral("previewCancelButton"));
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace tessaly
