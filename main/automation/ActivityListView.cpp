/*
 * Shows the records of a shared activity log as rows of a tree widget, newest on top. The
 * constructor builds the widgets, registers a listener on the log and adds the records the log
 * already holds; later records come from worker threads and are posted to the GUI thread, where
 * add_row turns them into rows. The deque shown_ mirrors the rows one to one, so whatever inserts
 * or removes a row must do the same there. Failed rows carry a foreground colour, which the
 * delegate takes as its sign to draw the text itself.
 */
#include "main/automation/ActivityListView.hpp"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "main/shell/Styles.hpp"
#include "main/shell/post_to_gui.hpp"

namespace tessaly {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor kFailed(QStringLiteral("#FF7B72"));
constexpr int kResultColumn = 5;

// The dark table style paints every cell white, so a failed row's colour is drawn here; its
// result is cut at the end, so that the start of the reason stays readable.
class ActivityDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant foreground = index.data(Qt::ForegroundRole);
        // Rows that did not fail have no foreground set and take the ordinary path.
        if (!foreground.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The style draws the background and selection with the text left out; otherwise its white
        // text would show under the coloured one.
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        styles::draw_item_text(painter, opt, text, foreground.value<QBrush>().color(),
                               index.column() == kResultColumn ? Qt::ElideRight : Qt::ElideMiddle);
    }
};

} // namespace

ActivityListView::ActivityListView(QWidget* parent, std::shared_ptr<automation::ActivityLog> log)
    : QWidget(parent), log_(std::move(log)) {
    setObjectName(QStringLiteral("activityView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Activity"), this);
    title->setObjectName(QStringLiteral("activityTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("clearActivityButton"));
    header->addWidget(clear);
    layout->addLayout(header);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("activityList"));
    list_->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Folder"), QStringLiteral("Rule"),
                            QStringLiteral("Action"), QStringLiteral("File"), QStringLiteral("Result")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideMiddle);
    styles::use_dark_table(list_);
    // A view does not take ownership of its delegate, so the list is made its parent.
    list_->setItemDelegate(new ActivityDelegate(list_));
    // Widths for the first five columns; the sixth, Result, stretches over what is left.
    const int widths[] = {62, 130, 170, 62, 120};
    for (int i = 0; i < 5; ++i)
        list_->setColumnWidth(i, widths[i]);
    list_->header()->setStretchLastSection(true);
    // Leaves room for the header and four rows of 25 pixels.
    list_->setMinimumHeight(list_->header()->sizeHint().height() + 4 * 25);
    layout->addWidget(list_, 1);

    connect(clear, &QPushButton::clicked, this, &ActivityListView::_clear);
    // Workers record from their own threads; rows are made on the GUI thread only.
    const auto earlier = log_->set_listener([this](const automation::Activity& activity) {
        post_to_gui(this, [this, activity] { add_row(activity); });
    });
    // Each row goes in at the top, so the last of the earlier records ends up highest.
    for (const auto& activity : earlier)
        add_row(activity);
}

ActivityListView::~ActivityListView() {
    // The log is shared and can outlive this view, while the listener holds a pointer to it.
    log_->set_listener({});
}

int ActivityListView::rows() const {
    return list_->topLevelItemCount();
}

void ActivityListView::add_row(const automation::Activity& activity) {
    // A failure that happened again replaces its row, which the log no longer holds either.
    if (activity.times > 1)
        for (std::size_t i = 0; i < shown_.size(); ++i)
            if (automation::same_failure(shown_[i], activity)) {
                // Taking an item only detaches it, so it is deleted here. Row i and shown_[i] are
                // the same record, which is why one index serves both.
                delete list_->takeTopLevelItem(static_cast<int>(i));
                shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(activity.when.time_since_epoch()).count();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
    const QString rule = activity.rule_text.empty()
                             ? QStringLiteral("%1").arg(activity.rule)
                             : QStringLiteral("%1: %2").arg(activity.rule).arg(q(activity.rule_text));
    // Waiting is tested before failure, and the count appears from the second failure on: times 1
    // gives "Failed: ", times 3 gives "Failed 3 times: ".
    const QString mark = activity.waiting     ? QStringLiteral("… Waiting: ")
                         : !activity.failed   ? QStringLiteral("✓ ")
                         : activity.times > 1 ? QStringLiteral("✗ Failed %1 times: ").arg(activity.times)
                                              : QStringLiteral("✗ Failed: ");
    const QString result = mark + q(activity.outcome);
    auto* row = new QTreeWidgetItem(QStringList{when.toString(QStringLiteral("HH:mm:ss")), q(activity.folder),
                                                rule, q(activity.action), q(activity.file), result});
    // The column shows the time alone, so the date is found in the tooltip; the other tooltips
    // hold the full text of cells that may be cut.
    row->setToolTip(0, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (int column = 1; column < 6; ++column)
        row->setToolTip(column, row->text(column));
    if (activity.failed)
        for (int column = 0; column < 6; ++column)
            row->setForeground(column, kFailed);
    list_->insertTopLevelItem(0, row);
    // Front of the deque for the top of the list, which keeps the indices equal.
    shown_.push_front(activity);
    // Over capacity, the oldest record leaves from the bottom of the list and the back of the
    // deque together.
    while (shown_.size() > automation::ActivityLog::capacity) {
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
        shown_.pop_back();
    }
}

void ActivityListView::_clear() {
    log_->clear();
    list_->clear();
    // Left filled, shown_ would have indices without rows, and a repeated failure could then
    // remove the wrong row.
    shown_.clear();
}

} // namespace tessaly
