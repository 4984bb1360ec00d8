/*
 * Walks a widget tree that is already laid out and gathers one line of text for each geometric
 * fault. layout_faults() starts check_children() at the root; that checks each shown child's place
 * and size, adds the column check for item views, descends, and then compares siblings in pairs.
 * The same list is passed by reference through the whole recursion, and root goes along so that
 * messages can give paths relative to it. Nothing here triggers a layout, so the caller must let
 * it settle first.
 */
#include "tests/main/layout_check.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>

namespace tessaly::test {

namespace {

// Builds the name from the class, the object name and up to 40 characters of a label's or button's
// text, such as QLabel#title "Name".
QString describe(const QWidget* w) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
    if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(text.left(40));
    return name;
}

// Climbs from w to the root and leaves the root itself out, so a direct child of the root is a
// single part and the root alone gives an empty path.
QString path_of(const QWidget* w, const QWidget* root) {
    QStringList parts;
    for (const QWidget* p = w; p && p != root; p = p->parentWidget())
        parts.prepend(describe(p));
    return parts.join(QStringLiteral(" > "));
}

QString rect_text(const QRect& r) {
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Widgets that lay out their own insides; their children are not ours to judge.
bool is_compound(const QWidget* w) {
    // Item views and text editors are scroll areas too and stop the descent here. QScrollArea is
    // excepted because check_children() follows its contents.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QTabBar*>(w) ||
           (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollArea*>(w));
}

// isHidden() tells whether the widget itself is hidden, whereas isVisible() would also be false
// when an ancestor is not shown. Child windows such as dialogs are left out because their geometry
// is in screen coordinates, not the parent's.
bool shown(const QWidget* w) {
    return !w->isWindow() && !w->isHidden() && w->width() > 0 && w->height() > 0;
}

QList<QWidget*> shown_children(const QWidget* parent) {
    QList<QWidget*> out;
    for (QObject* o : parent->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && shown(w)) out.append(w);
    return out;
}

void check_size(QWidget* w, const QWidget* root, QStringList& faults) {
    const QSizePolicy policy = w->sizePolicy();
    const QSize hint = w->minimumSizeHint();
    // With an Ignored policy the layout disregards the hint, so that direction needs 0. A widget
    // without a minimum of its own returns an invalid hint and skips this check.
    const QSize need(policy.horizontalPolicy() == QSizePolicy::Ignored ? 0 : hint.width(),
                     policy.verticalPolicy() == QSizePolicy::Ignored ? 0 : hint.height());
    if (hint.isValid() && (w->width() < need.width() || w->height() < need.height()))
        faults << QStringLiteral("%1: %2x%3, needs at least %4x%5")
                      .arg(path_of(w, root))
                      .arg(w->width())
                      .arg(w->height())
                      .arg(need.width())
                      .arg(need.height());
    // Wrapped text grows taller as it gets narrower, which the plain hint does not show: a label
    // 100 wide and 40 high is a fault if heightForWidth(100) gives 60.
    if (w->hasHeightForWidth() && policy.verticalPolicy() != QSizePolicy::Ignored) {
        const int needed = w->heightForWidth(w->width());
        if (needed > w->height())
            faults << QStringLiteral("%1: %2 high, its text needs %3 at width %4")
                          .arg(path_of(w, root))
                          .arg(w->height())
                          .arg(needed)
                          .arg(w->width());
    }
}

// A column counts as reachable when it starts inside the view or the view can scroll to it.
void check_columns(QAbstractItemView* view, const QWidget* root, QStringList& faults) {
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(view))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<QTreeView*>(view))
        header = tree->header();
    if (!header || header->isHidden()) return;
    const bool can_scroll = view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const int room = view->viewport()->width();
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical)) continue;
        // Positions count from the start of the header whatever the scroll offset is, so the
        // current scroll position does not change the result.
        const int start = header->sectionPosition(logical);
        const int size = header->sectionSize(logical);
        const QString title = view->model()->headerData(logical, Qt::Horizontal).toString();
        if (size < header->minimumSectionSize())
            faults
                << QStringLiteral("%1: column \"%2\" is %3 wide").arg(path_of(view, root), title).arg(size);
        // In a view 300 wide, a column at 250 with size 100 ends at 350, so the scroll bar's
        // maximum must be at least 50.
        if (start + size > room &&
            !(can_scroll && view->horizontalScrollBar()->maximum() >= start + size - room))
            faults << QStringLiteral("%1: column \"%2\" (%3..%4) cannot be brought into the %5 wide view")
                          .arg(path_of(view, root), title)
                          .arg(start)
                          .arg(start + size)
                          .arg(room);
    }
}

void check_children(QWidget* parent, const QWidget* root, QStringList& faults) {
    QList<QWidget*> children = shown_children(parent);
    if (auto* area = qobject_cast<QScrollArea*>(parent)) {
        // Only the contents count; they may be larger than the view in a direction it scrolls.
        QWidget* contents = area->widget();
        children.clear();
        if (!contents || !shown(contents)) return;
        const QSize view = area->viewport()->size();
        const QSize need = contents->minimumSizeHint().expandedTo(contents->minimumSize());
        // A direction counts only when its scroll bar is always off: contents that need 500 in a
        // view 400 wide are a fault then, but not under the other policies.
        if ((area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && need.width() > view.width()) ||
            (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && need.height() > view.height()))
            faults << QStringLiteral("%1: contents need %2x%3 in a %4x%5 view that cannot scroll there")
                          .arg(path_of(contents, root))
                          .arg(need.width())
                          .arg(need.height())
                          .arg(view.width())
                          .arg(view.height());
        check_size(contents, root, faults);
        check_children(contents, root, faults);
        return;
    }
    const bool stacked =
        qobject_cast<QStackedWidget*>(parent) || qobject_cast<QStackedLayout*>(parent->layout());
    for (QWidget* child : children) {
        if (!parent->rect().contains(child->geometry()))
            faults << QStringLiteral("%1: at %2, outside its parent's %3")
                          .arg(path_of(child, root), rect_text(child->geometry()), rect_text(parent->rect()));
        check_size(child, root, faults);
        if (auto* view = qobject_cast<QAbstractItemView*>(child)) check_columns(view, root, faults);
        if (!is_compound(child)) check_children(child, root, faults);
    }
    // Pages of a stack share one rectangle, and a splitter's handles may lie over its panes, so
    // overlap is normal in both. Their children have already been checked for place and size
    // above.
    if (stacked || qobject_cast<QSplitter*>(parent)) return;
    // Starting j after i reports each pair once. Neighbours that only touch do not intersect: one
    // covering x 0 to 99 is clear of one starting at 100.
    for (int i = 0; i < children.size(); ++i)
        for (int j = i + 1; j < children.size(); ++j)
            if (children[i]->geometry().intersects(children[j]->geometry()))
                faults << QStringLiteral("%1 (%2) and %3 (%4) overlap")
                              .arg(path_of(children[i], root), rect_text(children[i]->geometry()),
                                   path_of(children[j], root), rect_text(children[j]->geometry()));
}

} // namespace

QStringList layout_faults(QWidget* root) {
    QStringList faults;
    check_children(root, root, faults);
    return faults;
}

} // namespace tessaly::test
