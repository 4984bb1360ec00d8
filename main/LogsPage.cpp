/*
 * Copies the journal's event buffer, shows the copy as a filtered table, and swaps that view with
 * the lasting history. Data runs one way: load_logs copies, filter_logs picks from the copy,
 * populate_log_table draws. Rows carry event ids, by which selection, undo and deletion find their
 * events again. A timer compares the buffer's change counter with the one noted at the last copy,
 * then reloads or, while rows are held, offers a count. An undo goes to worker_ and comes back in
 * _finish_undo, while undoing_ and the two other busy states keep undos apart.
 */
#include "main/LogsPage.hpp"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/history/history_recorder.hpp"
#include "back_function/journal/journal_source.hpp"
#include "back_function/journal/path_conventions.hpp"
#include "back_function/journal/undo_summary.hpp"
#include "back_function/runs/run_store.hpp"
#include "main/App.hpp"
#include "main/Dialogs.hpp"
#include "main/HistoryView.hpp"
#include "main/JournalTable.hpp"
#include "main/JournalUndo.hpp"
#include "main/UndoLastRun.hpp"
#include "platform/recycle_bin.hpp"

namespace tessaly {

namespace {

// The name becomes the Qt object name, by which style sheets and findChild can reach the button;
// it is read as Latin-1, so it must stay plain ASCII or Latin-1.
QPushButton* bar_button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A name's bytes that are not UTF-8 show as U+FFFD; the record keeps the exact bytes.
QString qs(const std::string& s) {
    return QString::fromStdString(common::display_text(s));
}

// Turns a stored action such as "moved" into "Moved" for the Status column. The empty check guards
// text[0], which has no character to change in an empty string.
QString capitalised(const std::string& action) {
    QString text = qs(action);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

// Widgets come first and connections last. Filling action_filter_ already changes its current
// index, so a filter_logs connected earlier would run before table_ exists.
LogsPage::LogsPage(QWidget* parent, App* controller) : Page(parent, controller) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 10);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 5, 0, 5);
    bar->setSpacing(4);
    auto* refresh = bar_button(QStringLiteral("Refresh"), "refreshButton", this);
    auto* remove = bar_button(QStringLiteral("Delete"), "deleteButton", this);
    auto* select_all = bar_button(QStringLiteral("Select All"), "selectAllButton", this);
    auto* undo = bar_button(QStringLiteral("Undo"), "undoButton", this);
    bar->addWidget(refresh);
    bar->addWidget(remove);
    bar->addWidget(select_all);
    bar->addWidget(undo);
    bar->addSpacing(10);
    auto* history = bar_button(QStringLiteral("History"), "historyButton", this);
    history->setCheckable(true);
    history->setToolTip(QStringLiteral("The lasting history of file activity: search, undo, export"));
    bar->addWidget(history);
    // The journal's undos from both views are runs of one tool; the newest goes back from either.
    undo_last_run_ = new UndoLastRun(this, "journal", run_store(), [this](bool) { _update_undo_buttons(); });
    bar->addSpacing(4);
    undo_last_button_ = undo_last_run_->make_button();
    bar->addWidget(undo_last_button_);
    // The buttons that act on the live table; _show_history hides this group. The History toggle,
    // the undo of the last run and Return stay out of it and remain visible in both views.
    live_buttons_ = {refresh, remove, select_all, undo};
    undo_button_ = undo;
    bar->addStretch(1);
    bar->addWidget(make_return_button());
    layout->addLayout(bar);

    // The live log and the history share the page below the button bar.
    auto* live = new QWidget(this);
    auto* live_layout = new QVBoxLayout(live);
    live_layout->setContentsMargins(0, 0, 0, 0);
    live_layout->setSpacing(0);

    auto* search_bar = new QHBoxLayout();
    search_bar->setContentsMargins(10, 5, 0, 5);
    search_bar->setSpacing(2);
    auto* search_label = new QLabel(QStringLiteral("Search:"), this);
    search_bar->addWidget(search_label);
    search_bar->addSpacing(2);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("searchEntry"));
    search_bar->addWidget(search_, 1);
    search_bar->addSpacing(10);
    action_filter_ = new QComboBox(this);
    action_filter_->setObjectName(QStringLiteral("actionFilter"));
    // These texts double as filter keys: filter_logs lower-cases the chosen one and compares it
    // with the record's action_type. A reworded entry would match no record, and "All" is the one
    // that switches the test off.
    action_filter_->addItems({QStringLiteral("All"), QStringLiteral("Created"), QStringLiteral("Deleted"),
                              QStringLiteral("Moved"), QStringLiteral("Renamed")});
    action_filter_->setEditable(false);
    search_bar->addWidget(action_filter_);
    search_bar->addSpacing(10);
    live_layout->addLayout(search_bar);

    // What the journal watches: every volume through the service, or only the home folder.
    source_line_ = new QLabel(this);
    source_line_->setObjectName(QStringLiteral("journalSource"));
    source_line_->setContentsMargins(10, 0, 0, 5);
    live_layout->addWidget(source_line_);

    // Rows held still gather the new ones here; a click shows them.
    new_rows_ = new QPushButton(this);
    new_rows_->setObjectName(QStringLiteral("newRowsButton"));
    new_rows_->setFlat(true);
    new_rows_->setCursor(Qt::PointingHandCursor);
    new_rows_->setToolTip(QStringLiteral("Shows the new rows; the selection is let go"));
    new_rows_->hide();
    live_layout->addWidget(new_rows_, 0, Qt::AlignLeft);

    table_ = journal_table::make(this, "logTable",
                                 {{"#", 50}, {"Timestamp", 150}, {"Status", 100}, {"Source Path", 250, true},
                                  {"Destination Path", 250, true}});
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    live_layout->addWidget(table_, 1);
    // The filter sits on the viewport, not on the table, because the viewport is the child widget
    // that covers the rows and receives their Enter and Leave events.
    table_->viewport()->installEventFilter(this);

    // What the last undo did, and what it could not do.
    undo_status_ = new QLabel(this);
    undo_status_->setObjectName(QStringLiteral("undoStatus"));
    undo_status_->setWordWrap(true);
    undo_status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    undo_status_->setContentsMargins(0, 5, 0, 0);
    undo_status_->hide();
    live_layout->addWidget(undo_status_);

    details_ = new QGroupBox(QStringLiteral("Issue Details"), this);
    details_->setObjectName(QStringLiteral("detailsPanel"));
    auto* details_layout = new QVBoxLayout(details_);
    details_layout->setContentsMargins(6, 6, 6, 6);
    details_text_ = new QPlainTextEdit(details_);
    details_text_->setObjectName(QStringLiteral("detailsText"));
    details_text_->setReadOnly(true);
    details_text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Room for six lines of the widget's own font plus 14 pixels: a line spacing of 15 gives 6 *
    // 15 + 14 = 104. Longer text scrolls.
    details_text_->setFixedHeight(QFontMetrics(details_text_->font()).lineSpacing() * 6 + 14);
    details_layout->addWidget(details_text_);
    live_layout->addSpacing(10);
    live_layout->addWidget(details_);
    details_->hide();

    // The order of adding matters: _show_history gets back to the live log as widget 0, so it has
    // to be added before the history view.
    views_ = new QStackedWidget(this);
    views_->addWidget(live);
    history_view_ = new HistoryView(views_);
    history_view_->set_run_store(run_store());
    views_->addWidget(history_view_);
    // The history's status line lies in the outer layout, above the stack, so switching the stack
    // to the live log does not hide it.
    layout->addWidget(history_view_->status_line());
    layout->addWidget(views_, 1);

    timer_ = new QTimer(this);
    // Single shot, because _periodic_log_check starts the timer again as its last step. The second
    // is thus counted from the end of a check, and a slow check cannot pile up others behind it.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &LogsPage::_periodic_log_check);

    connect(refresh, &QPushButton::clicked, this, &LogsPage::load_logs);
    connect(new_rows_, &QPushButton::clicked, this, &LogsPage::_show_new_rows);
    connect(remove, &QPushButton::clicked, this, &LogsPage::_delete_selected_log);
    connect(select_all, &QPushButton::clicked, this, &LogsPage::_select_all_logs);
    connect(undo, &QPushButton::clicked, this, &LogsPage::_undo_action);
    connect(history, &QPushButton::toggled, this, &LogsPage::_show_history);
    connect(search_, &QLineEdit::textChanged, this, &LogsPage::filter_logs);
    connect(action_filter_, &QComboBox::currentIndexChanged, this, &LogsPage::filter_logs);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &LogsPage::_on_row_select);
    // The rows and the history then show what the undo of a run changed.
    connect(undo_last_run_, &UndoLastRun::undone, this, [this] {
        undo_status_->hide(); // it told of an undo that may just have been taken back
        load_logs();
        history_view_->search_soon();
    });
    // Both signals lead to the same slot, which asks the history view for its present state
    // instead of relying on which signal came.
    connect(history_view_, &HistoryView::work_started, this, &LogsPage::_update_undo_buttons);
    connect(history_view_, &HistoryView::work_finished, this, &LogsPage::_update_undo_buttons);
}

// The destructor body runs before the members are destroyed and before QWidget deletes its
// children, so the worker is told to stop while the page and its widgets still exist.
LogsPage::~LogsPage() {
    worker_.stop();
}

// Joins the three places an undo can start from: the rows chosen here (undoing_), the last run,
// and the history view. _undo_action refuses to start while one of them is at work.
bool LogsPage::undo_busy() const {
    return undoing_ || undo_last_run_->busy() || history_view_->undoing();
}

// Works the button states out anew from the three busy sources on each call, so it can be called
// at the start or end of an undo, in whatever order these come.
void LogsPage::_update_undo_buttons() {
    // One undo at a time: each may take back what another has just put in place.
    const bool last_run = undo_last_run_->busy(), history = history_view_->undoing();
    undo_button_->setEnabled(!undoing_ && !last_run && !history);
    undo_last_button_->setEnabled(!undoing_ && !last_run && !history);
    // The history view is told only of the two undos it does not run itself; its own is left out
    // of this condition.
    history_view_->set_undo_allowed(!undoing_ && !last_run);
}

// The history gets its source before it is made active; without a controller or a history its
// source is left as it was. load_logs runs whether or not rows are held, so coming back to the
// page shows the buffer's present state. The check at the end is what sets the timer going.
void LogsPage::on_show() {
    update_source_line();
    if (controller_ && controller_->history())
        history_view_->set_source(controller_->history()->file(), controller_->history());
    history_view_->set_active(true);
    load_logs();
    _periodic_log_check();
}

// Stops the checks but leaves worker_ alone: an undo under way goes on while another page is
// shown.
void LogsPage::on_hide() {
    timer_->stop();
    history_view_->set_active(false);
}

// Each switch refreshes the view it brings up, the history by a search and the live log by a new
// copy. The timer is not touched, so the checks go on behind the history.
void LogsPage::_show_history(bool shown) {
    for (auto* b : live_buttons_)
        b->setVisible(!shown);
    views_->setCurrentWidget(shown ? static_cast<QWidget*>(history_view_) : views_->widget(0));
    if (shown)
        history_view_->search();
    else
        load_logs();
}

// True from the end of one check until the timer fires, so in practice from on_show until on_hide.
// A single-shot timer is already inactive while its own timeout is being handled.
bool LogsPage::periodic_check_running() const {
    return timer_->isActive();
}

void LogsPage::load_logs() {
    // The counter first: a change that slips in before the copy only makes the next check reload.
    seen_changes_ = journal::event_buffer().change_counter();
    log_data_ = journal::event_buffer().snapshot();
    // Taken over the whole copy before filtering, so a row the filter hides does not later count
    // as new. The maximum is needed because the last record need not have the highest id. An empty
    // buffer leaves 0, and an event with an id above that then counts as new.
    newest_shown_id_ = 0;
    for (const auto& record : log_data_)
        newest_shown_id_ = std::max(newest_shown_id_, record.event_id);
    new_rows_->hide();
    filter_logs();
}

// Reloading replaces the rows, which would drop the selection or slide a row away from under the
// pointer; either state alone is enough to hold them.
bool LogsPage::rows_held() const {
    return pointer_over_table_ || table_->selectionModel()->hasSelection();
}

// Only takes note of the pointer. The event still goes to the base class and on to the viewport,
// so hovering and clicking work as usual.
bool LogsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport()) {
        if (event->type() == QEvent::Enter) pointer_over_table_ = true;
        if (event->type() == QEvent::Leave) pointer_over_table_ = false;
    }
    return Page::eventFilter(watched, event);
}

// Counts in a fresh snapshot and leaves log_data_ alone. With newest_shown_id_ at 40, events 39,
// 41 and 42 give 2. The search and action filters play no part in the number.
std::size_t LogsPage::_count_new_rows() const {
    const auto events = journal::event_buffer().snapshot();
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const journal::JournalEvent& e) {
        return e.event_id > newest_shown_id_;
    }));
}

void LogsPage::_show_new_rows() {
    // Kept aside because load_logs raises newest_shown_id_ to the new maximum, after which no row
    // would pass the test below. With 40 kept and rows 39, 42, 38, 41 from the top, the table
    // scrolls to 42. If the filter hides the new rows, it does not scroll.
    const std::uint64_t before = newest_shown_id_;
    load_logs();
    // Rows are ordered by the time of change, so the new ones need not be at the top.
    for (int row = 0; row < table_->rowCount(); ++row)
        if (auto* item = table_->item(row, 0); item && item->data(Qt::UserRole).toULongLong() > before) {
            table_->scrollToItem(item, QAbstractItemView::PositionAtTop);
            break;
        }
}

// Works on the copy in log_data_, so typing in the search box narrows the rows without bringing in
// new events. The records keep their order, which populate_log_table relies on.
void LogsPage::filter_logs() {
    const std::string term = search_->text().toLower().toStdString();
    const std::string action = action_filter_->currentText().toLower().toStdString();
    std::vector<journal::JournalEvent> kept;
    for (const auto& record : log_data_) {
        // The comparison is exact, with only the combo box side lower-cased: "Renamed" finds
        // records whose action_type is "renamed".
        if (action != "all" && action != record.action_type) continue;
        // Only the source path is searched, in its displayed form. Both sides are lowered by
        // QString, which also folds letters outside ASCII. An empty path is drawn as "N/A" but
        // compared as empty, so no term finds it.
        if (!term.empty() && qs(record.src_path).toLower().toStdString().find(term) == std::string::npos)
            continue;
        kept.push_back(record);
    }
    populate_log_table(kept);
}

// Replaces the whole table. The records are walked from the back, so with three of them the third
// lands in row 0 and the first in row 2. The event id is handed over with each row; selected_ids
// reads it back from column 0.
void LogsPage::populate_log_table(const std::vector<journal::JournalEvent>& records) {
    journal_table::reset_rows(table_, static_cast<int>(records.size()));
    int row = 0;
    for (auto it = records.rbegin(); it != records.rend(); ++it, ++row)
        journal_table::set_row(table_, row, QVariant::fromValue<qulonglong>(it->event_id),
                               {QString::number(it->num), qs(it->timestamp), capitalised(it->action_type),
                                it->src_path.empty() ? QStringLiteral("N/A") : qs(it->src_path),
                                it->dest_path ? qs(*it->dest_path) : QString()});
    // The rows the panel described have been replaced, so it stays hidden until a new selection
    // fills it.
    details_->hide();
}

// Goes by the id stored in the row, not by the row number, since the filter and the reversed order
// make row numbers useless as an index into log_data_.
std::vector<std::uint64_t> LogsPage::selected_ids() const {
    std::vector<std::uint64_t> ids;
    for (int r : journal_table::selected_rows(table_))
        if (auto* item = table_->item(r, 0)) ids.push_back(item->data(Qt::UserRole).toULongLong());
    return ids;
}

// Gives the numbers of the "#" column, such as "(12, 9)", or "()" with nothing selected. These are
// for reading; event ids are what undo and deletion use.
QString LogsPage::selected_numbers() const {
    QStringList numbers;
    for (int r : journal_table::selected_rows(table_))
        if (auto* item = table_->item(r, 0)) numbers << item->text();
    return QStringLiteral("(") + numbers.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Also runs when the selection is cleared, and then hides the panel. With several rows selected,
// the details are those of the topmost one.
void LogsPage::_on_row_select() {
    common::print_line("Selected log entries: " + selected_numbers().toStdString());
    const auto ids = selected_ids();
    if (ids.empty()) {
        details_->hide();
        return;
    }
    const auto it = std::find_if(log_data_.begin(), log_data_.end(),
                                 [&](const journal::JournalEvent& r) { return r.event_id == ids.front(); });
    // The lookup is in the page's copy; an id that is not there hides the panel instead of leaving
    // another event's text in it.
    if (it == log_data_.end()) {
        details_->hide();
        return;
    }
    QString text = QStringLiteral("Timestamp: ") + qs(it->timestamp) + QStringLiteral("\nAction: ") +
                   qs(it->action_type) + QStringLiteral("\nSource: ") + qs(it->src_path);
    if (it->dest_path) text += QStringLiteral("\nDestination: ") + qs(*it->dest_path);
    details_text_->setPlainText(text);
    details_->show();
}

void LogsPage::_undo_action() {
    if (undo_busy()) return;
    const auto ids = selected_ids();
    if (ids.empty()) {
        dialogs::warning(this, QStringLiteral("No selection"),
                         QStringLiteral("Please select a log entry to undo."));
        return;
    }
    auto events = journal::event_buffer().events_with_ids(ids);
    // Many rows, or rows of other folders than the user's own, are easily chosen by Select All.
    if (const auto question = journal::undo_question(events, journal::journal_home_folder()))
        if (!dialogs::ask_yes_no(this, QStringLiteral("Undo"), qs(*question))) return;
    // Set before the work starts, so that the buttons go grey and a second call returns at
    // undo_busy. _finish_undo is the one place that clears it.
    undoing_ = true;
    _update_undo_buttons();
    // A move back across volumes copies the file, so the undo runs off the GUI thread.
    auto chosen = std::make_shared<std::vector<journal::JournalEvent>>(std::move(events));
    // Shared by the two callbacks below, which outlive this function: the work fills the report,
    // the finish reads it. The work moves the events out of chosen, so it may run only once, and
    // the count is passed as an argument beforehand.
    auto report = std::make_shared<journal::UndoReport>();
    start_journal_undo(
        worker_, run_store(), "log", chosen->size(),
        [chosen, report](const journal::UndoOptions& options) {
            *report = journal::undo_events(std::move(*chosen), true, platform::system_recycle_bin(), options);
            return report->stopped;
        },
        [this, report](const QString& problem) { _finish_undo(*report, problem); });
}

// Ends what _undo_action began and must run on the GUI thread, as it touches widgets. The flag is
// cleared before the buttons are worked out, and the progress is closed before a warning can open.
void LogsPage::_finish_undo(const journal::UndoReport& report, const QString& record_problem) {
    undoing_ = false;
    worker_.close_progress();
    _update_undo_buttons();
    const QString summary = qs(journal::undo_summary(report));
    undo_status_->setText(summary);
    undo_status_->show();
    // Told once, with the outcome: the undo happened all the same.
    const bool failed = !report.stopped && report.undone < report.tried.size();
    // Two of three events undone without a stop counts as failed and is warned of. The same two of
    // three after a stop is not, and shows only in the status line; a problem with the record is
    // told in both cases.
    if (failed || !record_problem.isEmpty()) {
        // With both troubles the summary comes first, then a blank line and the record problem.
        // After an undo that went well the record problem stands alone.
        QString text = failed ? summary : QString();
        if (!record_problem.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + record_problem;
        dialogs::warning(this, QStringLiteral("Undo"), text);
    }
    load_logs();
}

// Deletes by event id and asks no question first. The reload follows at once, although a selection
// would otherwise hold the rows.
void LogsPage::_delete_selected_log() {
    const auto ids = selected_ids();
    if (ids.empty()) {
        dialogs::warning(this, QStringLiteral("No selection"),
                         QStringLiteral("Please select a log entry to delete."));
        return;
    }
    journal::event_buffer().delete_from_buffer(ids, true);
    load_logs();
}

// Rows the filter left out are not in the table, so they are not selected, and a following undo or
// deletion does not touch them.
void LogsPage::_select_all_logs() {
    if (table_->rowCount() == 0) return;
    table_->selectAll();
    common::print_line("Selected log entries: " + selected_numbers().toStdString());
}

// Called on each check as well as on showing the page, so a change in where the events come from
// appears within about a second.
void LogsPage::update_source_line() {
    const auto& status = journal::journal_status();
    source_line_->setText(qs(journal::journal_source_line()));
    source_line_->setToolTip(qs(status.detail()));
}

void LogsPage::_periodic_log_check() {
    update_source_line();
    // The content's change counter, not the count: a full buffer keeps its count while it moves on.
    if (journal::event_buffer().change_counter() != seen_changes_) {
        // While rows are held, seen_changes_ keeps its old value. The counters therefore go on
        // differing, each check counts afresh, and the first check after the rows are let go
        // reloads. A change that brings no higher id, with a count of 0, does not bring up the
        // button and waits for that reload.
        if (!rows_held()) {
            load_logs();
        } else if (const std::size_t fresh = _count_new_rows(); fresh > 0) {
            new_rows_->setText(QStringLiteral("%1 new").arg(fresh));
            new_rows_->show();
        }
    }
    // Comes last and runs whatever the outcome above; without it the checks would end after the
    // first.
    timer_->start(1000);
}

} // namespace tessaly
