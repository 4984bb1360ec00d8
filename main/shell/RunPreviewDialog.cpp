#include "main/shell/RunPreviewDialog.hpp"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessaly {
namespace {

const QString CAUTION_PREFIX = QStringLiteral("Caution: ");
constexpr int PREVIEW_WHY_COLUMN = 3;
// Rows measured for the column widths: enough for any real preview, bounded for a huge one.
constexpr int PREVIEW_MEASURED_ROWS = 5000;

// Paths stay on one line and lose their middle, so the file name stays in view; only "Why" wraps.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &= ~QStyleOptionViewItem::WrapText;
        option->textElideMode = Qt::ElideMiddle;
    }
};

// "Why" wraps within its column: the style measures a wrapped text only for a given width.
class WrappingDelegate : public QStyledItemDelegate {
public:
    explicit WrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem within = option;
        // A rect of no height counts as none, and the text would be measured on one line.
        within.rect = QRect(0, 0, view_->header()->sectionSize(index.column()), option.fontMetrics.height());
        within.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(within, index);
    }

private:
    QTreeView* view_;
};

QLabel* preview_text_label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The dialog's first size: most of the window it belongs to, never more than the screen offers.
QSize preview_first_size(const QWidget* parent, const QWidget* dialog) {
    QSize size(900, 560);
    if (parent) size = parent->window()->size() * 0.92;
    size = size.expandedTo(QSize(560, 360));
    if (const QScreen* screen = parent ? parent->screen() : dialog->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    return size;
}

} // namespace

RunPreviewDialog::RunPreviewDialog(QWidget* parent, const QString& title, const QString& summary,
                                   const QStringList& rows, const QString& accept)
    : QDialog(parent) {
    setObjectName(QStringLiteral("runPreviewDialog"));
    setWindowTitle(title);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    // Cautions go between the heading and the totals, where they cannot pass for a total.
    QStringList heading, cautions, totals;
    for (const QString& line : summary.split(QLatin1Char('\n'))) {
        if (line.startsWith(CAUTION_PREFIX))
            cautions << line;
        else
            (cautions.isEmpty() ? heading : totals) << line;
    }
    if (cautions.isEmpty()) std::swap(heading, totals); // without cautions all of it reads as one block
    if (!heading.isEmpty())
        layout->addWidget(preview_text_label(heading.join(QLatin1Char('\n')), "previewHeading", this));
    if (!cautions.isEmpty()) {
        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("previewCautions"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 4, 0, 4);
        auto* icon = new QLabel(box);
        icon->setObjectName(QStringLiteral("previewCautionIcon"));
        const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        icon->setPixmap(
            style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
        row->addWidget(preview_text_label(cautions.join(QLatin1Char('\n')), "previewCautionText", box), 1);
        layout->addWidget(box);
    }
    if (!totals.isEmpty())
        layout->addWidget(preview_text_label(totals.join(QLatin1Char('\n')), "previewSummary", this));

    table_ = new QTreeWidget(this);
    table_->setObjectName(QStringLiteral("previewTable"));
    table_->setRootIsDecorated(false);
    table_->setWordWrap(true);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setHeaderLabels({QStringLiteral("Action"), QStringLiteral("File"), QStringLiteral("Destination"),
                             QStringLiteral("Why")});
    auto* one_line = new OneLineDelegate(table_);
    for (int column = 0; column < PREVIEW_WHY_COLUMN; ++column)
        table_->setItemDelegateForColumn(column, one_line);
    table_->setItemDelegateForColumn(PREVIEW_WHY_COLUMN, new WrappingDelegate(table_));
    const QFontMetrics metrics(table_->font());
    for (int column = 0; column < PREVIEW_WHY_COLUMN; ++column)
        content_widths_[column] = metrics.horizontalAdvance(table_->headerItem()->text(column));
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const QString& row : rows) {
        const QStringList cells = row.split(QLatin1Char('\t'));
        auto* item = new QTreeWidgetItem(cells);
        for (int column = 0; column < cells.size(); ++column) {
            item->setToolTip(column, cells[column]); // the whole text of a cell cut short
            if (column < PREVIEW_WHY_COLUMN && items.size() < PREVIEW_MEASURED_ROWS)
                content_widths_[column] =
                    std::max(content_widths_[column], metrics.horizontalAdvance(cells[column]));
        }
        items.append(item);
    }
    table_->addTopLevelItems(items);
    auto* header = table_->header();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // A column of another width gives the reasons other heights.
    connect(header, &QHeaderView::sectionResized, this, [this] { table_->doItemsLayout(); });
    layout->addWidget(table_, 1);
    table_->viewport()->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(this);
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
    resize(preview_first_size(parent, this));
    fit_columns();
}

bool RunPreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    // The list's own width, which its layout sets after the dialog's.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) fit_columns();
    return QDialog::eventFilter(watched, event);
}

void RunPreviewDialog::fit_columns() {
    // Each column as wide as its content, "Why" keeping at least a quarter of the width.
    const int available = table_->viewport()->width();
    const int padding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 12;
    const int action = std::min(content_widths_[0] + padding, available / 6);
    const int why_share = std::max(available / 4, 120);
    int file = content_widths_[1] + padding, destination = content_widths_[2] + padding;
    const int for_paths = std::max(0, available - action - why_share);
    if (file + destination > for_paths) {
        // A short column keeps its width; two long ones share the room in the measure of their need.
        if (destination <= for_paths / 3)
            file = for_paths - destination;
        else if (file <= for_paths / 3)
            destination = for_paths - file;
        else {
            file = static_cast<int>(static_cast<long long>(for_paths) * file / (file + destination));
            destination = for_paths - file;
        }
    }
    table_->setColumnWidth(0, action);
    table_->setColumnWidth(1, file);
    table_->setColumnWidth(2, destination);
}

} // namespace tessaly
