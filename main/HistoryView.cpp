/*
 * Shows the recorded file changes page by page, with filters, undo and export. A change of filter
 * leads to search(), which resets the page stack and calls _run; that reads the widgets into a
 * query, searches on a worker and posts the rows to _show_results. Searches use search_worker_,
 * while undo and export share work_worker_, so browsing can go on beside them. generation_ tells a
 * current result from an outdated one, and rows_ holds the rows on screen in table order, which is
 * how a selection is turned back into history rows. _set_working derives the state of the buttons
 * from the shared flags.
 */
#include "main/HistoryView.hpp"

#include <algorithm>
#include <chrono>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "back_function/common/paths.hpp"
#include "back_function/common/sqlite_error.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/history/history_export.hpp"
#include "back_function/history/history_recorder.hpp"
#include "back_function/history/history_store.hpp"
#include "back_function/history/history_undo.hpp"
#include "back_function/history/time_text.hpp"
#include "main/Dialogs.hpp"
#include "main/JournalTable.hpp"
#include "main/JournalUndo.hpp"
#include "platform/recycle_bin.hpp"

namespace tessaly {

namespace fs = std::filesystem;
using history::HistoryRow;

namespace {

// The kinds in the order of the drop-down, "" for all.
const char* const KINDS[] = {"", "created", "deleted", "moved", "renamed", history::KIND_MUTED, history::KIND_DROPPED};
// Compared with the index of the range drop-down, so the values must stay in the order in which
// build_filters adds its items.
enum Range { ANY_TIME, LAST_HOUR, TODAY, YESTERDAY, LAST_7_DAYS, LAST_30_DAYS, CUSTOM };
// Ten changes are undone without a question; eleven ask first.
constexpr std::size_t CONFIRM_ABOVE = 10;

QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// Seconds since the epoch with their fraction, the same scale as the since and until limits of a
// query.
double wall_now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

HistoryView::HistoryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addLayout(build_filters());
    layout->addLayout(build_actions());
    build_table();
    layout->addWidget(table_, 1);

    // Placed by the page, above both of its views.
    status_line_ = new QLabel(this);
    status_line_->setObjectName(QStringLiteral("historyStatus"));
    status_line_->setWordWrap(true);
    status_line_->hide();

    // Each edit restarts the 300 ms countdown, so a word typed quickly costs one search after its
    // last letter and not one per letter. Return skips the wait.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(300);
    status_timer_ = new QTimer(this);
    status_timer_->setInterval(1000);

    // The signals are connected only after the builders have filled the drop-downs. The first
    // items added to an empty QComboBox move its index from -1 to 0, which would otherwise start a
    // search from inside the constructor.
    connect(typing_, &QTimer::timeout, this, &HistoryView::search);
    connect(status_timer_, &QTimer::timeout, this, &HistoryView::_update_status);
    connect(search_, &QLineEdit::textEdited, typing_, qOverload<>(&QTimer::start));
    connect(search_, &QLineEdit::returnPressed, this, &HistoryView::search);
    connect(kind_, &QComboBox::currentIndexChanged, this, &HistoryView::search);
    connect(range_, &QComboBox::currentIndexChanged, this, &HistoryView::_on_range_changed);
    connect(from_, &QDateTimeEdit::dateTimeChanged, typing_, qOverload<>(&QTimer::start));
    connect(to_, &QDateTimeEdit::dateTimeChanged, typing_, qOverload<>(&QTimer::start));
    connect(newer_, &QPushButton::clicked, this, &HistoryView::_newer);
    connect(older_, &QPushButton::clicked, this, &HistoryView::_older);
    connect(undo_, &QPushButton::clicked, this, &HistoryView::_undo);
    connect(export_, &QPushButton::clicked, this, &HistoryView::_export);
    // Gives the buttons their first state, and must come after build_actions has made them.
    _set_working(false);
}

// Search, kind, time range and the dates of a range of one's own.
QLayout* HistoryView::build_filters() {
    auto* filters = new QHBoxLayout();
    filters->setContentsMargins(10, 5, 0, 5);
    filters->setSpacing(2);
    filters->addWidget(new QLabel(QStringLiteral("Search:"), this));
    filters->addSpacing(2);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setPlaceholderText(QStringLiteral("name or part of a path"));
    search_->setClearButtonEnabled(true);
    filters->addWidget(search_, 1);
    filters->addSpacing(10);
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("historyKind"));
    // The texts must match KINDS entry by entry, since query() uses the index chosen here to look
    // up the kind there. A new kind needs a place in both, at the same position.
    kind_->addItems({QStringLiteral("All"), QStringLiteral("Created"), QStringLiteral("Deleted"), QStringLiteral("Moved"),
                     QStringLiteral("Renamed"), QStringLiteral("Muted"), QStringLiteral("Not recorded")});
    filters->addWidget(kind_);
    filters->addSpacing(10);
    range_ = new QComboBox(this);
    range_->setObjectName(QStringLiteral("historyRange"));
    range_->addItems({QStringLiteral("Any time"), QStringLiteral("Last hour"), QStringLiteral("Today"),
                      QStringLiteral("Yesterday"), QStringLiteral("Last 7 days"), QStringLiteral("Last 30 days"),
                      QStringLiteral("Between...")});
    filters->addWidget(range_);
    // The date boxes start hidden; _on_range_changed shows them while "Between..." is chosen.
    const auto date_edit = [this](const char* name, const QDateTime& value) {
        auto* edit = new QDateTimeEdit(value, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        edit->hide();
        return edit;
    };
    const QDateTime now = QDateTime::currentDateTime();
    from_ = date_edit("historyFrom", QDateTime(now.date().addDays(-1), QTime(0, 0)));
    to_ = date_edit("historyTo", now);
    filters->addSpacing(4);
    filters->addWidget(from_);
    filters->addWidget(to_);
    filters->addSpacing(10);
    return filters;
}

// Where the rows shown stand, and what can be done with them.
QLayout* HistoryView::build_actions() {
    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(10, 0, 0, 5);
    actions->setSpacing(4);
    page_label_ = new QLabel(this);
    page_label_->setObjectName(QStringLiteral("historyPageLabel"));
    actions->addWidget(page_label_, 1);
    newer_ = button(QStringLiteral("< Newer"), "historyNewer", this);
    older_ = button(QStringLiteral("Older >"), "historyOlder", this);
    undo_ = button(QStringLiteral("Undo"), "historyUndo", this);
    export_ = button(QStringLiteral("Export..."), "historyExport", this);
    for (auto* b : {newer_, older_, undo_, export_})
        actions->addWidget(b);
    actions->addSpacing(10);
    return actions;
}

// The four columns are also assumed in _show_results, which fills four texts per row and colours
// cells 0 to 3.
void HistoryView::build_table() {
    table_ = journal_table::make(
        this, "historyTable",
        {{"Time", 150}, {"Status", 100}, {"Source Path", 250, true}, {"Destination Path", 250, true}});
}

HistoryView::~HistoryView() {
    // The threads may not report to a view that is going.
    search_worker_.stop();
    work_worker_.stop();
}

// The recorder is held weakly, so the view does not keep it running. A hidden view does not search
// for a new file here; it only remembers the path.
void HistoryView::set_source(fs::path file, std::shared_ptr<history::HistoryRecorder> recorder) {
    const bool changed = file != file_;
    file_ = std::move(file);
    recorder_ = std::move(recorder);
    // Forgets which status was shown last, so that the new recorder's status is displayed even if
    // its change number happens to equal the old one's.
    status_change_ = 0;
    _update_status();
    if (changed && isVisible()) search();
}

void HistoryView::set_active(bool active) {
    if (!active) {
        status_timer_->stop();
        return;
    }
    // The timer first fires after a full second, so the line is brought up to date by hand before
    // it starts.
    _update_status();
    status_timer_->start();
}

void HistoryView::_update_status() {
    history::HistoryStatus status;
    if (const auto recorder = recorder_.lock())
        status = recorder->status();
    else
        status.message = "History is off: the program's background services are not running.";
    // Each status is told once; a page that comes back shows the one in force.
    if (status.change != 0 && status.change == status_change_) return;
    status_change_ = status.change;
    status_line_->setVisible(!status.message.empty());
    status_line_->setText(qtext(status.message));
    // The theme colours the line by this property; a changed property needs the style again.
    status_line_->setProperty("recording", status.recording);
    status_line_->style()->unpolish(status_line_);
    status_line_->style()->polish(status_line_);
}

// Reads the widgets, so it has to run on the GUI thread; the workers get the finished query as a
// copy. It sets no before_id, which _run adds for the page wanted.
history::HistoryQuery HistoryView::query() const {
    history::HistoryQuery q;
    q.text = search_->text().toStdString();
    // The clamp turns the -1 of a drop-down without a choice into entry 0, which means all kinds.
    q.kind = KINDS[std::clamp(kind_->currentIndex(), 0, int(std::size(KINDS)) - 1)];
    // Taken once, so that both ends of "Yesterday" are worked out from the same moment even if
    // midnight passes in between.
    const double now = wall_now();
    using history::RangeEnd;
    switch (range_->currentIndex()) {
    case LAST_HOUR:
        q.since = now - 3600;
        break;
    case TODAY:
        q.since = history::parse_time_text("today", now, RangeEnd::Start);
        break;
    case YESTERDAY:
        q.since = history::parse_time_text("yesterday", now, RangeEnd::Start);
        q.until = history::parse_time_text("yesterday", now, RangeEnd::End);
        break;
    case LAST_7_DAYS:
        q.since = now - 7 * 86400.0;
        break;
    case LAST_30_DAYS:
        q.since = now - 30 * 86400.0;
        break;
    case CUSTOM:
        q.since = double(from_->dateTime().toSecsSinceEpoch());
        q.until = double(to_->dateTime().toSecsSinceEpoch()) + 59.999999; // the whole last minute
        break;
    default:
        break;
    }
    q.limit = PAGE_SIZE + 1; // one more tells whether an older page exists
    return q;
}

void HistoryView::_on_range_changed() {
    const bool custom = range_->currentIndex() == CUSTOM;
    from_->setVisible(custom);
    to_->setVisible(custom);
    search();
}

// Starts again at the newest page. pages_ is a stack with one before_id per page visited, and its
// bottom entry is empty because the newest page has no upper limit. Stopping the countdown keeps a
// pending edit from running the same search a second time.
void HistoryView::search() {
    typing_->stop();
    pages_.assign(1, std::nullopt);
    _run(std::nullopt);
}

// Rows are shown newest first, so the last one is the oldest on the page and its id becomes the
// limit for the next. If the page ends with id 401, then 401 is pushed and the search asks for
// what comes before it.
void HistoryView::_older() {
    if (!more_ || rows_.empty()) return;
    pages_.push_back(rows_.back().id);
    _run(pages_.back());
}

// Drops the limit of the present page and repeats the search with the one below it. The bottom
// entry must stay, since _show_results counts pages from the size of the stack.
void HistoryView::_newer() {
    if (pages_.size() < 2) return;
    pages_.pop_back();
    _run(pages_.back());
}

// Starts the search for one page. Everything the job needs is copied beforehand, because file_ and
// the widgets can change while it runs; the job itself touches no widget.
void HistoryView::_run(std::optional<std::int64_t> before_id) {
    history::HistoryQuery q = query();
    q.before_id = before_id;
    const std::uint64_t generation = ++generation_;
    searching_ = true;
    page_label_->setText(QStringLiteral("Searching..."));
    // Called with the unchanged flag just to apply searching_, which blocks both paging buttons
    // until the result is in. Without that, a second click on "Older" would push the same id
    // again.
    _set_working(working_);
    const fs::path file = file_;
    // A new search stops the previous one, which its interruption ends at once.
    search_worker_.start_quietly([this, file, q, generation](PageWorker::Job& job) {
        std::vector<HistoryRow> rows;
        std::string error;
        std::error_code ec;
        // Checked before opening, so that a missing file reads as an empty history and not as a
        // database error. The error_code overload keeps the check from throwing.
        if (file.empty() || !fs::exists(file, ec)) {
            error = "No history yet.";
        } else {
            try {
                history::HistoryStore store(file, history::HistoryStore::Access::Read);
                // Runs interrupt() as soon as a stop is requested, from the thread that requests
                // it. It must be declared after the store: it is then destroyed first, and its
                // destructor waits for a callback under way, so the store is still alive during
                // the call.
                std::stop_callback interrupt(job.stop_token(), [&store] { store.interrupt(); });
                rows = store.search(q);
            } catch (const common::SqliteError& e) {
                error = e.is_interrupted() ? "" : std::string("The history cannot be read: ") + e.what();
            }
        }
        // An interrupted search may have ended with no rows and an empty error, which would look
        // like a search without matches. It must not be reported.
        if (job.stop_requested()) return;
        job.post([this, generation, rows = std::move(rows), error]() mutable {
            _show_results(generation, std::move(rows), error);
        });
    });
}

void HistoryView::_show_results(std::uint64_t generation, std::vector<HistoryRow> rows, std::string error) {
    // A result may already have been posted when the next search begins. If generation 4 arrives
    // after generation_ has become 5, its rows are dropped and the label stays at "Searching...".
    if (generation != generation_) return; // a newer search is on its way
    searching_ = false;
    // The query asked for one row more than a page holds. Its presence proves that an older page
    // exists, and it is cut off so that it is neither shown nor taken as the last row by _older.
    more_ = rows.size() > PAGE_SIZE;
    if (more_) rows.resize(PAGE_SIZE);
    rows_ = std::move(rows);

    journal_table::reset_rows(table_, static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const HistoryRow& row = rows_[static_cast<std::size_t>(r)];
        journal_table::set_row(table_, r, QVariant::fromValue<qlonglong>(row.id),
                               {qtext(history::local_time_text(row.time)), qtext(history::kind_label(row.kind)),
                                qtext(history::row_text(row)),
                                row.dest ? qtext(common::display_text(*row.dest)) : QString()});
        // Greys the rows that stand for no single change. item() returns null for a cell without
        // an item, so this relies on set_row having filled all four.
        if (row.is_summary())
            for (int c = 0; c < 4; ++c)
                table_->item(r, c)->setForeground(QColor(QStringLiteral("#AAAAAA")));
    }
    // Earlier pages are known to be full, since going older requires more_. With 100 rows to a
    // page, the third page starts at 2 * 100 + 1 = 201.
    const std::size_t first = (pages_.size() - 1) * PAGE_SIZE + 1;
    if (!error.empty())
        page_label_->setText(qtext(error));
    else if (rows_.empty())
        page_label_->setText(pages_.size() > 1 ? QStringLiteral("No older rows.") : QStringLiteral("No rows match."));
    else
        page_label_->setText(QStringLiteral("Rows %1-%2, newest first%3")
                                 .arg(first)
                                 .arg(first + rows_.size() - 1)
                                 .arg(more_ ? QStringLiteral("; older rows follow") : QString()));
    _set_working(working_);
    Q_EMIT results_shown();
}

// Paging depends on searching_, undo and export on working, so a search does not block an undo or
// the other way round. Whoever changes searching_, more_, pages_ or undo_allowed_ has to call this
// again, with working_ if that stays the same.
void HistoryView::_set_working(bool working) {
    working_ = working;
    newer_->setEnabled(!searching_ && pages_.size() > 1);
    older_->setEnabled(!searching_ && more_);
    undo_->setEnabled(!working && undo_allowed_);
    export_->setEnabled(!working);
}

// A permission given during an undo or export takes effect only once the work is done, as the
// button needs both conditions.
void HistoryView::set_undo_allowed(bool allowed) {
    undo_allowed_ = allowed;
    _set_working(working_);
}

void HistoryView::search_soon() {
    // The undo's own changes reach the history within a second or so.
    QTimer::singleShot(1500, this, [this] {
        if (isVisible()) search();
    });
}

// Translates table rows into history rows by position, which holds because _show_results fills the
// table from rows_ in order. Numbers beyond rows_ are skipped.
std::vector<HistoryRow> HistoryView::selected_rows() const {
    std::vector<HistoryRow> chosen;
    for (const int r : journal_table::selected_rows(table_)) {
        const auto row = static_cast<std::size_t>(r);
        if (row < rows_.size()) chosen.push_back(rows_[row]);
    }
    return chosen;
}

void HistoryView::_undo() {
    const auto chosen = selected_rows();
    if (chosen.empty()) {
        dialogs::warning(this, QStringLiteral("No selection"), QStringLiteral("Please select a history entry to undo."));
        return;
    }
    // Summary rows may be part of the selection but do not count. Three rows with one summary
    // among them give 2, the figure used for the question, the progress and the final message.
    const auto files = static_cast<std::size_t>(
        std::count_if(chosen.begin(), chosen.end(), [](const HistoryRow& r) { return !r.is_summary(); }));
    if (files == 0) {
        dialogs::information(this, QStringLiteral("Undo"),
                             QStringLiteral("A summary row stands for no single change and cannot be undone."));
        return;
    }
    if (files > CONFIRM_ABOVE &&
        !dialogs::ask_yes_no(this, QStringLiteral("Undo"),
                             QStringLiteral("Undo %1 changes, newest first? The undo stops at the first change "
                                            "that cannot be undone.")
                                 .arg(files)))
        return;
    _set_working(true);
    undoing_ = true;
    page_label_->setText(QStringLiteral("Undoing..."));
    Q_EMIT work_started();
    // Shared by the two functions below, of which one writes the outcome and the other reads it,
    // and both may run after this method has returned. The chosen rows are captured by copy, so a
    // new search during the undo does not alter what is undone.
    auto outcome = std::make_shared<history::UndoOutcome>();
    start_journal_undo(
        work_worker_, run_store_, "history", files,
        [chosen, outcome](const journal::UndoOptions& options) {
            *outcome = history::undo_rows(chosen, platform::system_recycle_bin(), options);
            return outcome->stopped;
        },
        [this, outcome, files](const QString& problem) { _finish_undo(*outcome, files, problem); });
}

// Ends the undo on screen: the progress and the flags are cleared first, then one message tells
// the outcome, and only then are listeners told that the work is over. A stop is looked at before
// a failure, so an undo that was stopped is worded as stopped in either case.
void HistoryView::_finish_undo(const history::UndoOutcome& outcome, std::size_t changes, const QString& problem) {
    undoing_ = false;
    work_worker_.close_progress();
    _set_working(false);
    QString text;
    if (outcome.stopped)
        text = QStringLiteral("Undo stopped: %1 of %2 changes undone.").arg(outcome.undone).arg(changes);
    else if (!outcome.failed)
        text = changes == 1 ? QStringLiteral("The change was undone.")
                            : QStringLiteral("%1 changes were undone.").arg(changes);
    else
        text = QStringLiteral("%1 of %2 changes undone. The %3 of %4 could not be undone: the path it had "
                              "before is taken, or the file is gone. Nothing was replaced; the console "
                              "tells more.")
                   .arg(outcome.undone)
                   .arg(changes)
                   .arg(qtext(outcome.failed->kind))
                   .arg(qtext(common::display_text(outcome.failed->src)));
    // Told once, with the outcome: the undo happened all the same.
    if (!problem.isEmpty()) text += QStringLiteral("\n\n") + problem;
    // A problem turns even a fully successful undo into a warning, because its text is part of the
    // message.
    if (outcome.failed || !problem.isEmpty())
        dialogs::warning(this, QStringLiteral("Undo"), text);
    else
        dialogs::information(this, QStringLiteral("Undo"), text);
    Q_EMIT work_finished();
    search_soon();
}

void HistoryView::_export() {
    if (file_.empty()) {
        dialogs::warning(this, QStringLiteral("Export"), QStringLiteral("There is no history to export."));
        return;
    }
    const QString start = QDir::home().filePath(QStringLiteral("tessaly-history.csv"));
    const auto chosen = dialogs::choose_save_file(this, QStringLiteral("Export the rows found"), start,
                                                  QStringLiteral("CSV files (*.csv);;JSON files (*.json)"));
    if (!chosen) return;
    QString target = *chosen;
    // The ending of the name decides the format, whichever filter was picked in the dialog.
    // "rows.JSON" is written as JSON, while "rows.txt" becomes "rows.txt.csv".
    const bool json = target.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    if (!json && !target.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) target += QStringLiteral(".csv");
    // Built from the filters as they stand now and without a before_id, so the export does not
    // begin at the page on screen.
    history::HistoryQuery q = query();
    _set_working(true);
    // Kept so that the label can return to the row range after the export, which runs no new
    // search.
    const QString shown = page_label_->text();
    page_label_->setText(QStringLiteral("Exporting..."));
    work_worker_.start_quietly([this, file = file_, q, json, target, shown](PageWorker::Job& job) {
        history::Exported result;
        try {
            history::HistoryStore store(file, history::HistoryStore::Access::Read);
            result = history::export_rows(store, q,
                                          json ? history::ExportFormat::Json : history::ExportFormat::Csv,
                                          common::to_path(target.toStdString()), job.stop_token());
        } catch (const common::SqliteError& e) {
            // Failures to open or read the database end up in the same field that is checked for
            // the outcome of the export, so the posted function has one place to look.
            result.error = e.what();
        }
        // A stopped export reports nothing; the destructor stops this worker, and the view must
        // not be called back after that.
        if (job.stop_requested()) return;
        job.post([this, result, target, shown] {
            _set_working(false);
            page_label_->setText(shown);
            if (result.error.empty())
                dialogs::information(this, QStringLiteral("Export"),
                                     QStringLiteral("%1 rows written to %2.").arg(result.rows).arg(target));
            else
                dialogs::error(this, QStringLiteral("Export"),
                               QStringLiteral("The rows could not be exported: %1.").arg(qtext(result.error)));
            Q_EMIT work_finished();
        });
    });
}

} // namespace tessaly
