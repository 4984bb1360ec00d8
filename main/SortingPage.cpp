/*
 * Loads a folder's files into records_, shows them in a table and sorts them into a folder
 * structure by the user's groups. Slow work runs in worker_ on copies, and its results are posted
 * back to the page: load_folder leads to finish_loading, and start_sorting_process to
 * confirm_sorting and then finish_sorting. busy_ keeps a second job from starting until the whole
 * chain has ended. records_ is the shared state: the table model and the groups manager read it in
 * place, so replacing it must be followed by a model reset. Saved profiles refill the folder tree
 * and the groups.
 */
#include "main/SortingPage.hpp"

#include <algorithm>
#include <set>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "back_function/runs/killed_moves.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "back_function/sorting/sorting_plan.hpp"
#include "back_function/sorting/sorting_profiles.hpp"
#include "main/Dialogs.hpp"
#include "main/FolderTreeView.hpp"
#include "main/GroupsManager.hpp"
#include "main/RunPreview.hpp"
#include "main/Styles.hpp"
#include "main/UndoLastRun.hpp"
#include "main/settings_notice.hpp"

namespace tessaly {

using config::Json;
using sorting::Record;

namespace {

// These columns come first, in this order, when the records have them; the names must equal the
// record keys letter for letter.
const QStringList FIXED_COLUMNS = {"Full Name", "Name", "Extension", "Size", "Path"};
// The first entry of the profile list, meaning that no stored profile is selected; Overwrite and
// Delete refuse it.
const QString CUSTOM = QString::fromLatin1(sorting::CUSTOM_PROFILE);

// Writes compact JSON on one line. Bytes that are not valid UTF-8 become replacement characters,
// where the default handler would throw.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A value as the table sorts it: numbers by value, texts by character code, then absent values.
struct SortKey {
    int rank = 1; // 0 number, 1 text, 2 absent value
    double number = 0;
    std::string text;
};

// Turns one cell into something comparable. The default key is an empty text, so a record lacking
// the column sorts after the numbers but before other texts, while an explicit null sorts last.
SortKey sort_key(const Record& record, const std::string& column) {
    SortKey key;
    const auto it = record.find(column);
    if (it == record.end()) return key; // a missing key counts as empty text
    // Sizes and dates are stored as texts for the criteria; the table orders them by what they mean.
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        // Stays empty when the text cannot be read as a size or date; the value is then sorted as
        // plain text, behind the readable ones.
        std::optional<double> meant;
        if (column == "Size")
            meant = sorting::size_text_bytes(text);
        else if (column == "Created" || column == "Modified" || column == "Accessed")
            if (const auto order = sorting::date_text_order(text)) meant = static_cast<double>(*order);
        if (meant) {
            key.rank = 0;
            key.number = *meant;
            return key;
        }
    }
    if (it->is_null()) {
        key.rank = 2;
    } else if (it->is_number() || it->is_boolean()) {
        key.rank = 0;
        // Booleans sort among the numbers as 1 and 0. Integers too large for a double may compare
        // equal, and then keep their present order.
        key.number = it->is_boolean() ? (it->get<bool>() ? 1.0 : 0.0) : it->get<double>();
    } else if (it->is_string()) {
        key.text = it->get<std::string>();
    } else {
        // Arrays and objects are compared by their JSON text.
        key.text = dump(*it);
    }
    return key;
}

// The rank is compared first, so a number never meets a text: 5, "Z", "a", null is the ascending
// order. Texts compare byte by byte, which puts capitals before small letters. Two nulls are
// equal.
bool key_less(const SortKey& a, const SortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0) return a.number < b.number;
    return a.text < b.text;
}

} // namespace

// The file table's rows are the page's records; cells are made only when shown.
class SortingPage::FileTableModel : public QAbstractTableModel {
public:
    explicit FileTableModel(SortingPage* page) : QAbstractTableModel(page), page_(page) {}

    // Must be called after every change of records_ or columns_. The column names are kept as
    // std::string so that data() need not convert one for each cell, while the rows are read
    // straight from the page.
    void reset() {
        beginResetModel();
        keys_.clear();
        for (const auto& c : page_->columns_)
            keys_.push_back(c.toStdString());
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        // Cells of a table have no children, so a valid parent has no rows.
        return parent.isValid() ? 0 : static_cast<int>(page_->records_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(keys_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        // The tooltip gives the same text as the cell, which lets the user read a value that is
        // cut off in a narrow column.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        const auto row = static_cast<std::size_t>(index.row());
        const auto col = static_cast<std::size_t>(index.column());
        // The page swaps its records before the reset is announced, so an index from before may
        // point past the new end.
        if (row >= page_->records_.size() || col >= keys_.size()) return {};
        const Record& record = page_->records_[row];
        const auto it = record.find(keys_[col]);
        if (it == record.end()) return QString(); // a key the record lacks: an empty cell
        return QString::fromStdString(sorting::value_text(*it));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(keys_.size()))
            return {};
        if (role == Qt::DisplayRole) return QString::fromStdString(keys_[static_cast<std::size_t>(section)]);
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

private:
    SortingPage* page_;
    std::vector<std::string> keys_;
};

// The order of building matters: the groups manager in the run pane takes the folder tree, and the
// last call needs the profile controls of the top bar.
SortingPage::SortingPage(QWidget* parent, App* controller) : Page(parent, controller) {
    setObjectName(QStringLiteral("SortingPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(build_top_bar());

    auto* panes = new QHBoxLayout;
    panes->setSpacing(10);
    build_file_table();
    folder_tree_view_ = new FolderTreeView(this);
    QWidget* right = build_run_pane();
    // Three equal panes whatever their contents.
    for (QWidget* pane :
         {static_cast<QWidget*>(file_table_), static_cast<QWidget*>(folder_tree_view_), right}) {
        // Ignored leaves the contents' size hints out and the equal stretch shares the rest: with
        // 920 pixels inside the margins and two gaps of 10, each pane gets 300.
        pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        pane->setMinimumWidth(0);
        panes->addWidget(pane, 1);
    }
    layout->addLayout(panes, 1);

    _refresh_profiles_list();
}

// Folder, Reset, the profile controls and Return.
QWidget* SortingPage::build_top_bar() {
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("topBar"));
    // Lets a style sheet paint the background of this plain widget.
    top->setAttribute(Qt::WA_StyledBackground, true);
    auto* bar = new QHBoxLayout(top);
    bar->setContentsMargins(6, 6, 6, 6);
    // Each call also appends the button to the bar, so the order of the calls is the order on
    // screen.
    const auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text, top);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    folder_button_ = button(QStringLiteral("Folder"), "folderButton");
    reset_button_ = button(QStringLiteral("Reset"), "resetButton");
    bar->addSpacing(20);
    auto* save_new = button(QStringLiteral("Save New"), "saveNewButton");
    profile_combo_ = new QComboBox(top);
    profile_combo_->setObjectName(QStringLiteral("profileCombo"));
    // Wide enough for fifteen digits and 30 pixels more: at 8 pixels a digit, 150.
    profile_combo_->setMinimumWidth(profile_combo_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 15 +
                                    30);
    bar->addWidget(profile_combo_);
    overwrite_button_ = button(QStringLiteral("Overwrite"), "overwriteButton");
    delete_button_ = button(QStringLiteral("Delete"), "deleteProfileButton");
    overwrite_button_->setEnabled(false);
    delete_button_->setEnabled(false);
    bar->addStretch(1);
    QPushButton* return_button = make_return_button();
    return_button->setParent(top);
    bar->addWidget(return_button);

    connect(folder_button_, &QPushButton::clicked, this, &SortingPage::load_folder_data);
    connect(reset_button_, &QPushButton::clicked, this, &SortingPage::_reset_page);
    connect(save_new, &QPushButton::clicked, this, &SortingPage::_save_profile);
    connect(overwrite_button_, &QPushButton::clicked, this, &SortingPage::_overwrite_profile);
    connect(delete_button_, &QPushButton::clicked, this, &SortingPage::_delete_profile);
    // activated fires for a choice by the user only. Selections made in code therefore never bring
    // up the question whether to load a profile.
    connect(profile_combo_, &QComboBox::activated, this,
            [this](int index) { _on_profile_select(profile_combo_->itemText(index)); });
    return top;
}

// The folder's files, one row each, with clickable and hideable columns.
void SortingPage::build_file_table() {
    model_ = new FileTableModel(this);
    file_table_ = new QTableView(this);
    file_table_->setObjectName(QStringLiteral("fileTable"));
    file_table_->setModel(model_);
    file_table_->verticalHeader()->hide();
    file_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    file_table_->setWordWrap(false);
    file_table_->setShowGrid(false);
    file_table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    file_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    file_table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* header = file_table_->horizontalHeader();
    header->setDefaultSectionSize(150);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The view's own sorting stays off; a click goes to sort_column, which reorders the records
    // themselves. The signal carries the logical index, which matches columns_ even when sections
    // have been moved.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true); // the sorted column's direction
    // Section -1 stands for no column, so no arrow is shown yet.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    styles::use_dark_table(file_table_);
    connect(header, &QHeaderView::sectionClicked, this, &SortingPage::sort_column);
    connect(header, &QHeaderView::customContextMenuRequested, this, &SortingPage::show_header_menu);
}

// The groups, the summary of the last run, Start Sorting and the undo of the last run.
QWidget* SortingPage::build_run_pane() {
    auto* right = new QWidget(this);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    // The manager gets a function returning a reference, so it sees the current records at each
    // call without copying them. It must not keep that reference across a load or a sort.
    groups_manager_ = new GroupsManager(right, folder_tree_view_,
                                        [this]() -> const std::vector<Record>& { return records_; });
    // Asked anew each time too, as the folder changes with every load and is absent after a reset.
    groups_manager_->set_folder_source([this] { return source_folder_; });
    right_layout->addWidget(groups_manager_, 1);
    // How many files the table holds, and whether a cancelled load left it partial.
    load_status_ = new QLabel(right);
    load_status_->setObjectName(QStringLiteral("loadStatusLabel"));
    load_status_->setWordWrap(true);
    load_status_->hide();
    right_layout->addWidget(load_status_);
    summary_label_ = new QLabel(right);
    summary_label_->setObjectName(QStringLiteral("sortSummaryLabel"));
    summary_label_->setWordWrap(true);
    summary_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_label_->hide();
    right_layout->addWidget(summary_label_);
    start_button_ = new QPushButton(QStringLiteral("Start Sorting"), right);
    start_button_->setObjectName(QStringLiteral("startSortingButton"));
    styles::use_red_button(start_button_);
    right_layout->addWidget(start_button_);
    // An undo shares busy_ with loading and sorting, so none of them can start while another runs.
    undo_ = new UndoLastRun(this, "sorting", run_store(), [this](bool busy) {
        busy_ = busy;
        for (QPushButton* b : {folder_button_, reset_button_, start_button_})
            b->setEnabled(!busy);
    });
    undo_button_ = undo_->make_button();
    undo_button_->setParent(right);
    right_layout->addWidget(undo_button_);
    // The table then lists the folder as the undo left it.
    connect(undo_, &UndoLastRun::undone, this, [this](const QString& outcome) {
        // load_folder hides the summary at once and reads the files later, so the outcome is set
        // after this call or it would not be seen. It also returns without effect while busy_ is
        // set, so the undo must have ended by now.
        if (source_folder_) load_folder(*source_folder_);
        // The run's own summary no longer holds.
        summary_label_->setText(outcome);
        summary_label_->show();
    });
    connect(start_button_, &QPushButton::clicked, this, &SortingPage::start_sorting_process);
    return right;
}

// Jobs hold this page's pointer, so the worker is stopped before any member is destroyed.
SortingPage::~SortingPage() {
    worker_.stop();
}

// Ending the busy state also closes the progress display, so each path that set it to true must
// come back here with false, whether the job succeeded, was stopped or was declined.
void SortingPage::set_busy(bool busy) {
    busy_ = busy;
    for (QPushButton* b : {folder_button_, reset_button_, start_button_, undo_button_})
        b->setEnabled(!busy);
    if (!busy) worker_.close_progress();
}

void SortingPage::load_folder_data() {
    const auto folder = dialogs::choose_folder(this, QStringLiteral("Select Folder"));
    // A cancelled dialog and an empty path both leave the page as it was.
    if (!folder || folder->isEmpty()) return;
    load_folder(*folder);
}

void SortingPage::load_folder(const QString& folder) {
    if (busy_) return;
    // From here the source names the new folder while the table may still show the old files;
    // busy_ prevents a sort in between. A cancelled load keeps the new source.
    source_folder_ = folder;
    folder_tree_view_->set_default_output_path(folder);
    summary_label_->hide();
    set_busy(true);
    // The table keeps the files of the last folder until the new records are all read.
    worker_.start(
        QStringLiteral("Loading"), QStringLiteral("Listing the folder..."),
        [this, folder = folder.toStdString(), reader = record_reader_](PageWorker::Job& job) {
            // When open_folder gives nothing the list is empty, and the load ends normally with "0
            // files loaded.". The folder and the reader are copies, so the page may change its own
            // meanwhile.
            const auto files = sorting::open_folder(folder).value_or(std::vector<std::string>{});
            // The file being read is told as it starts, so that a slow one is named while it is read.
            // One report at a time is on its way; it shows the latest file when it arrives.
            struct Reading {
                std::mutex mutex;
                std::size_t index = 0, total = 0;
                std::string path;
                bool posted = false;
            };
            // Shared, because a posted report may still be waiting when this job has returned and
            // its locals are gone.
            auto reading = std::make_shared<Reading>();
            const auto show = [this, reading, folder] {
                std::size_t index, total;
                std::string path;
                {
                    // Reading the state and clearing posted happen under one lock. A file noted
                    // before it is shown now; one noted after it finds posted false and sends a
                    // new report, so no update is lost.
                    std::lock_guard lock(reading->mutex);
                    index = reading->index;
                    total = reading->total;
                    path = reading->path;
                    reading->posted = false;
                }
                // For the folder /data and the file /data/a/b.txt the progress shows a/b.txt.
                const QString shown = QDir(QString::fromStdString(folder)).relativeFilePath(QString::fromStdString(path));
                // The index counts from zero, so it equals the number of files already done, while
                // the text names the one in hand: index 0 of 3 reads "1 of 3".
                worker_.show_progress(
                    index, total,
                    QStringLiteral("Loading files: %1 of %2\n%3").arg(index + 1).arg(total).arg(shown));
            };
            auto read = std::make_shared<sorting::RecordsRead>(
                sorting::read_records(files, job.stop_token(), {}, reader,
                                      [&](std::size_t index, std::size_t total, const std::string& path) {
                                          std::lock_guard lock(reading->mutex);
                                          reading->index = index;
                                          reading->total = total;
                                          reading->path = path;
                                          // The waiting report will pick up the values just
                                          // stored, so thousands of quick files do not queue
                                          // thousands of reports.
                                          if (reading->posted) return;
                                          reading->posted = true;
                                          // Posted with the mutex held, and show locks the same
                                          // mutex, so post must queue the call and not run it in
                                          // place.
                                          job.post(show);
                                      }));
            // The records are moved out of the shared result, so this call may run only once. The
            // number of files listed goes along because a cancelled read returns fewer.
            job.post([this, read, listed = files.size()] { finish_loading(std::move(*read), listed); });
        });
}

void SortingPage::finish_loading(sorting::RecordsRead read, std::size_t listed) {
    records_ = std::move(read.records); // a cancelled load keeps the files read so far
    populate_treeview();
    const QString files = records_.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(records_.size());
    // Stopped after 12 of 40 files, the label says that the table shows only the 12 files read of
    // 40.
    if (read.stopped)
        load_status_->setText(QStringLiteral("Loading cancelled: the table shows only the %1 read of %2 in the "
                                             "folder; load it again for all of them.")
                                  .arg(files)
                                  .arg(listed));
    else
        load_status_->setText(files + QStringLiteral(" loaded."));
    load_status_->show();
    // The page is free again before the signal, so a listener may start the next job at once.
    set_busy(false);
    Q_EMIT work_finished();
}

// Works out the columns from the records, resets the model, sizes the sections and shows the
// chosen ones. Every replacement of records_ by a load or a sort passes through here.
void SortingPage::populate_treeview() {
    // Taken before the lists are rebuilt, so that the user's choice of columns survives a reload
    // or a sort.
    const QStringList previously_visible = visible_columns_;
    next_descending_.clear();
    // No column is in sorted order after a refill until its heading is clicked.
    file_table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // With no records the choice of columns is forgotten as well, and the next load starts from
    // the defaults.
    if (records_.empty()) {
        columns_.clear();
        visible_columns_.clear();
        model_->reset();
        return;
    }
    QStringList columns;
    std::vector<std::string> others;
    std::set<std::string> seen;
    // Every record is looked at, since a key found in just one of them still makes a column. The
    // set drops repeats and the vector keeps the order in which the keys were first met.
    for (const auto& record : records_)
        for (const auto& [key, value] : record.items())
            if (seen.insert(key).second) others.push_back(key);
    // Keys met as Size, Created, Name give the columns Name, Size, Created: the fixed ones in
    // their own order, then the others.
    for (const auto& fixed : FIXED_COLUMNS)
        if (seen.contains(fixed.toStdString())) columns << fixed;
    for (const auto& key : others) {
        const QString k = QString::fromStdString(key);
        if (!FIXED_COLUMNS.contains(k)) columns << k;
    }
    columns_ = columns;

    QStringList visible;
    // The defaults apply when nothing was visible before. That includes a user who had hidden
    // every column: the next refill shows Name and Extension again.
    if (previously_visible.isEmpty()) {
        for (const char* c : {"Name", "Extension"})
            if (columns_.contains(QString::fromLatin1(c))) visible << QString::fromLatin1(c);
    } else {
        for (const auto& c : previously_visible)
            if (columns_.contains(c)) visible << c;
    }
    visible_columns_ = visible;
    // The model copies columns_ in its reset, and the header has its new sections only afterwards,
    // so the widths must be set below this line.
    model_->reset();
    QHeaderView* header = file_table_->horizontalHeader();
    // As wide as heading and values need, up to 150 pixels, so that a third of the window shows
    // more than two columns; longer values are cut with "…" and the table scrolls sideways.
    // Hidden columns are measured too, so that showing one later gives it its width; the first
    // thousand rows stand for the rest.
    const QFontMetrics metrics(file_table_->font());
    const int rows = std::min(model_->rowCount({}), 1000);
    for (int i = 0; i < columns_.size(); ++i) {
        int widest = header->sectionSizeHint(i);
        // Measuring stops once 150 is reached, since the result is cut to that anyway. A text of
        // 90 pixels asks for 106 with its 16 of padding; one of 200 ends at 150.
        for (int r = 0; r < rows && widest < 150; ++r)
            widest = std::max(widest, metrics.horizontalAdvance(model_->index(r, i).data().toString()) + 16);
        // std::clamp needs its lower bound not to exceed the upper, so the header's minimum
        // section size must stay at 150 or less.
        header->resizeSection(i, std::clamp(widest, header->minimumSectionSize(), 150));
    }
    apply_visible_columns();
}

void SortingPage::apply_visible_columns() {
    QHeaderView* header = file_table_->horizontalHeader();
    for (int i = 0; i < columns_.size(); ++i)
        header->setSectionHidden(i, !visible_columns_.contains(columns_[i]));
    // The shown columns stand in the order of visible_columns_, which may differ from the column order.
    for (int pos = 0; pos < visible_columns_.size(); ++pos) {
        // The model presents its columns in the order of columns_, so a position in that list is
        // the header's logical index.
        const int logical = static_cast<int>(columns_.indexOf(visible_columns_[pos]));
        if (logical < 0) continue;
        const int from = header->visualIndex(logical);
        // Positions are filled from the left and those already filled stay put. With columns A, B,
        // C and C, A visible, C moves from 2 to 0, which leaves A at 1 and the hidden B behind
        // them.
        if (from != pos) header->moveSection(from, pos);
    }
}

// Reorders records_ itself by one column, so the groups manager and the next run also see the new
// order.
void SortingPage::sort_column(int column) {
    if (column < 0 || column >= columns_.size()) return;
    const QString name = columns_[column];
    // A heading not clicked since the last refill gets a new entry, false, and so starts
    // ascending.
    const bool descending = next_descending_[name];
    const std::string key = name.toStdString();
    // Each key is worked out once and carries the record's old position, so sizes and dates are
    // not parsed again at every comparison.
    std::vector<std::pair<SortKey, std::size_t>> keys;
    keys.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i)
        keys.emplace_back(sort_key(records_[i], key), i);
    // Stable both ways: records with equal values keep their order.
    std::stable_sort(keys.begin(), keys.end(), [descending](const auto& a, const auto& b) {
        // Descending swaps the arguments. Negating the result would call equal records less than
        // each other, which std::stable_sort does not allow. Nulls come first in this direction.
        return descending ? key_less(b.first, a.first) : key_less(a.first, b.first);
    });
    std::vector<Record> sorted;
    sorted.reserve(records_.size());
    // Every position occurs exactly once, so each record is moved out once and none is read after
    // its move.
    for (const auto& [k, i] : keys)
        sorted.push_back(std::move(records_[i]));
    records_ = std::move(sorted);
    populate_treeview();
    // populate_treeview forgets the directions and clears the arrow, so both are set after it.
    // Only this column is remembered: a click on another heading starts ascending, and coming back
    // here does too.
    next_descending_[name] = !descending;
    file_table_->horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder
                                                                         : Qt::AscendingOrder);
}

QMenu* SortingPage::make_header_menu() {
    auto* menu = new QMenu(this);
    // The menu frees itself when it closes; a caller that never shows it has to delete it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& column : columns_) {
        QAction* action = menu->addAction(column);
        action->setCheckable(true);
        action->setChecked(visible_columns_.contains(column));
        // The name is captured by value because columns_ may be rebuilt while the menu is open.
        // setChecked above does not emit triggered, so building the menu toggles nothing.
        connect(action, &QAction::triggered, this, [this, column] { toggle_column(column); });
    }
    return menu;
}

void SortingPage::show_header_menu(const QPoint& pos) {
    QMenu* menu = make_header_menu();
    // popup returns at once, so the menu has to outlive this call and cannot be a local object.
    menu->popup(file_table_->horizontalHeader()->mapToGlobal(pos));
}

void SortingPage::toggle_column(const QString& column) {
    if (visible_columns_.contains(column)) {
        visible_columns_.removeAll(column);
    } else {
        // A column switched on takes its place by the table's order: Name and Size visible,
        // Extension added, gives Name, Extension, Size. Any different order kept from before is
        // dropped with it.
        QStringList shown;
        for (const auto& c : columns_)
            if (visible_columns_.contains(c) || c == column) shown << c;
        visible_columns_ = shown;
    }
    apply_visible_columns();
}

void SortingPage::_reset_page() {
    if (busy_) return;
    if (!dialogs::ask_yes_no(
            this, QStringLiteral("Confirm Reset"),
            QStringLiteral("Are you sure you want to clear all loaded files, folder structures, and "
                           "groups?\nThis action cannot be undone.")))
        return;
    records_.clear();
    columns_.clear();
    visible_columns_.clear();
    // Rows and columns are emptied first, as the reset reads both from the page.
    model_->reset();
    folder_tree_view_->clear_view();
    groups_manager_->clear_view();
    // Without a source a later undo reloads no folder, and a later run is planned without one.
    source_folder_.reset();
    summary_label_->hide();
    load_status_->hide();
    dialogs::information(this, QStringLiteral("Reset"), QStringLiteral("The sorting page has been cleared."));
}

// First half of a run: checks the inputs and has the plan worked out in the worker. Nothing is
// sorted until confirm_sorting has shown that plan and the user has agreed.
void SortingPage::start_sorting_process() {
    if (busy_) return;
    const auto structure = folder_tree_view_->get_folder_structure_as_list();
    if (!structure) return; // the panel has warned
    // Still a reference into the manager; the worker's lambda makes the copy by capturing it.
    const Json& groups = groups_manager_->get_groups();
    if (!groups.is_array() || groups.empty()) {
        dialogs::warning(this, QStringLiteral("Warning"), QStringLiteral("No sorting groups created."));
        return;
    }
    common::print_line("Structure that will be given to backend: " + dump(*structure));
    common::print_line("Groups to process: " + dump(groups));
    std::optional<std::string> source;
    if (source_folder_) source = source_folder_->toStdString();
    // The page stays busy through planning, the preview dialog and the run itself; confirm_sorting
    // or finish_sorting ends it.
    set_busy(true);
    // The run works on copies: the structure, groups and records may change on the page meanwhile.
    // It is worked out first and shown; only what the user saw is then done.
    worker_.start(QStringLiteral("Sorting"), QStringLiteral("Working out the run..."),
                  [this, structure = *structure, source, groups, records = records_,
                   store = run_store()](PageWorker::Job& job) {
                      // Comes before the planning, so that the plan is based on the files as this
                      // step leaves them.
                      runs::tidy_after_killed_moves(store.get(), "sorting");
                      sorting::SortOptions options;
                      options.stop = job.stop_token();
                      options.progress = [&](std::size_t group, std::size_t group_count, std::size_t file,
                                             std::size_t files) {
                          // The very last file of the last group is flagged, which lets the final
                          // report be told from the ones that may be left out.
                          if (!job.report_due(group + 1 == group_count && file + 1 == files)) return;
                          // Progress runs over all groups together: the second of 3 groups at the
                          // fifth of 10 files is 1 * 10 + 4 + 1 = 15 of 30.
                          job.report(group * files + file + 1, group_count * files,
                                     QStringLiteral("Sorting: group %1 of %2, file %3 of %4")
                                         .arg(group + 1)
                                         .arg(group_count)
                                         .arg(file + 1)
                                         .arg(files));
                      };
                      // One shared plan goes to the preview and then to the run, so the two cannot
                      // differ.
                      auto plan = std::make_shared<sorting::SortPlan>(
                          sorting::plan_sorting(structure, source, groups, records, options));
                      job.post([this, plan, source, records] { confirm_sorting(plan, source, records); });
                  });
}

void SortingPage::confirm_sorting(std::shared_ptr<const sorting::SortPlan> plan, std::optional<std::string> source,
                                  std::vector<Record> records) {
    // The progress display must be gone before the preview dialog asks its question.
    worker_.close_progress();
    // A stopped or refused plan moves nothing; running it only tells so.
    if (plan->stopped || plan->refusal) {
        // No records are passed, which leaves the table as it is.
        finish_sorting(sorting::run_sorting_plan(*plan), std::nullopt);
        return;
    }
    // With nothing to do the preview has no accept text and only informs. Its summary is put on
    // one line for the label: "a\nb" becomes "Nothing to sort: a; b.".
    if (plan->plan.operations.empty()) {
        show_plan(this, QStringLiteral("Start Sorting"), plan->plan, QString());
        set_busy(false);
        summary_label_->setText(QStringLiteral("Nothing to sort: ") +
                                preview_summary(plan->plan).replace(QLatin1Char('\n'), QStringLiteral("; ")) +
                                QLatin1Char('.'));
        summary_label_->show();
        return;
    }
    // Declining frees the page and leaves records and table untouched.
    if (!show_plan(this, QStringLiteral("Start Sorting"), plan->plan, QStringLiteral("Start Sorting"))) {
        set_busy(false);
        return;
    }
    // Stored with the run's record. The key "source" is left out when no folder is loaded.
    Json settings{{"profile", selected_profile().toStdString()}};
    if (source) settings["source"] = *source;
    worker_.start(
        QStringLiteral("Sorting"), QStringLiteral("Creating the folder structure..."),
        [this, plan, source, records = std::move(records), settings = std::move(settings),
         store = run_store()](PageWorker::Job& job) {
            // The recorder gets a bare pointer; the lambda holds the store, which keeps it alive
            // for the whole run.
            runs::RunRecorder recorder(store.get(), "sorting", settings);
            sorting::SortOptions options;
            options.stop = job.stop_token();
            options.recorder = &recorder;
            options.run_progress = [&](std::size_t done, std::size_t total) {
                job.report_paced(done, total, [&] {
                    return QStringLiteral("Moving files: %1 of %2").arg(done).arg(total);
                });
            };
            auto summary = std::make_shared<sorting::SortSummary>(sorting::run_sorting_plan(*plan, options));
            // Closes the record once the run has returned. A problem is asked for only afterwards,
            // so one that arises while closing is told too.
            recorder.finish(summary->stopped ? runs::RunState::Stopped : runs::RunState::Finished);
            const QString problem = QString::fromStdString(store->take_problem().value_or(std::string()));
            common::print_line(std::string(summary->stopped ? "Sorting stopped: " : "Sorting finished: ") +
                               sorting::summary_line(*summary));
            // The table then lists the folder as it now is.
            auto after = std::make_shared<std::optional<std::vector<Record>>>();
            // Stays empty without a source or after a refusal, and finish_sorting then keeps the
            // old rows.
            if (source && !summary->refusal) *after = sorting::records_after_sort(*source, records, *summary);
            job.post([this, summary, after, problem] {
                // The table, the summary and the busy state are settled before the message box
                // holds things up.
                finish_sorting(*summary, std::move(*after));
                // Told once: the files are sorted all the same.
                if (!problem.isEmpty()) dialogs::warning(this, QStringLiteral("Sorting"), problem);
            });
        });
}

void SortingPage::finish_sorting(const sorting::SortSummary& summary,
                                 std::optional<std::vector<Record>> records) {
    // No value means keep the rows; an empty list is a real result and empties the table.
    if (records) {
        records_ = std::move(*records);
        populate_treeview();
    }
    // Released ahead of the refusal's message box, so that the buttons are not left disabled
    // behind it.
    set_busy(false);
    if (summary.refusal) {
        summary_label_->setText(QStringLiteral("Sorting refused: ") +
                                QString::fromStdString(*summary.refusal));
        summary_label_->show();
        dialogs::warning(this, QStringLiteral("Sorting refused"), QString::fromStdString(*summary.refusal));
        Q_EMIT work_finished();
        return;
    }
    QString text = QString::fromLatin1(summary.stopped ? "Sorting stopped: " : "Sorting finished: ") +
                   QString::fromStdString(sorting::summary_line(summary)) + QLatin1Char('.');
    // Each destination adds its own sentence after the totals, so the label can grow long; it
    // wraps.
    for (const auto& created : summary.created_destinations)
        text += QStringLiteral(" Created the missing destination %1.").arg(QString::fromStdString(created));
    summary_label_->setText(text);
    summary_label_->show();
    Q_EMIT work_finished();
}

QString SortingPage::selected_profile() const {
    return profile_combo_->currentText();
}

void SortingPage::set_selected_profile(const QString& name) {
    const int index = profile_combo_->findText(name);
    // An unknown name falls back to the first entry, which _refresh_profiles_list always makes
    // CUSTOM.
    profile_combo_->setCurrentIndex(index >= 0 ? index : 0);
}

void SortingPage::_toggle_profile_buttons() {
    const QString current = selected_profile();
    const bool on_profile = !current.isEmpty() && current != CUSTOM;
    overwrite_button_->setEnabled(on_profile);
    delete_button_->setEnabled(on_profile);
}

// Called before success is looked at, so that a file put aside is reported even when the write
// itself failed.
void SortingPage::tell_about_kept_file(const config::SettingsFile::Saved& saved) {
    if (saved.kept_aside) tell_kept_aside(this, profiles_.path(), *saved.kept_aside);
}

// Refills the list from the stored profiles and keeps the selection if that profile still exists.
// Otherwise it returns to CUSTOM and switches Overwrite and Delete off.
void SortingPage::_refresh_profiles_list() {
    // Read before clear(), which would lose it.
    const QString current = selected_profile();
    profile_combo_->blockSignals(true);
    profile_combo_->clear();
    profile_combo_->addItem(CUSTOM);
    for (const auto& name : profiles_.names())
        profile_combo_->addItem(QString::fromStdString(name));
    if (current.isEmpty() || profile_combo_->findText(current) < 0) {
        profile_combo_->setCurrentIndex(0);
        overwrite_button_->setEnabled(false);
        delete_button_->setEnabled(false);
    } else {
        set_selected_profile(current);
        _toggle_profile_buttons();
    }
    profile_combo_->blockSignals(false);
}

void SortingPage::_write_profile_to_disk(const QString& name) {
    // A profile holds the folder tree and the groups; the loaded files and the source folder are
    // not part of it.
    const auto saved =
        profiles_.save(name.toStdString(), sorting::SortingProfile{folder_tree_view_->structure(),
                                                                   groups_manager_->get_groups()});
    tell_about_kept_file(saved);
    if (!saved) {
        dialogs::error(this, QStringLiteral("Error"), QStringLiteral("Failed to save profile."));
        return;
    }
    // The refill must come first: a new name is not in the list until then, and selecting it would
    // fall back to CUSTOM.
    _refresh_profiles_list();
    set_selected_profile(name);
    overwrite_button_->setEnabled(true);
    delete_button_->setEnabled(true);
    dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Profile '%1' saved.").arg(name));
}

void SortingPage::_save_profile() {
    const auto entered =
        dialogs::get_text(this, QStringLiteral("Save Profile"), QStringLiteral("Enter NEW profile name:"));
    if (!entered) return;
    // " Photos " is checked and stored as "Photos"; a name of blanks only ends here without a
    // message.
    const QString name = entered->trimmed();
    if (name.isEmpty()) return;
    if (const auto refusal = sorting::SortingProfiles::name_refusal(name.toStdString())) {
        dialogs::warning(this, QStringLiteral("Invalid Name"), QString::fromStdString(*refusal));
        return;
    }
    // The question comes up for an existing name only; a new one is saved straight away.
    if (profiles_.contains(name.toStdString()) &&
        !dialogs::ask_yes_no(this, QStringLiteral("Overwrite?"),
                             QStringLiteral("Profile '%1' exists. Overwrite?").arg(name)))
        return;
    _write_profile_to_disk(name);
}

void SortingPage::_overwrite_profile() {
    const QString name = selected_profile();
    // The button is disabled in these cases too; the test keeps the method harmless when it is
    // called in another way.
    if (name.isEmpty() || name == CUSTOM) return;
    if (!dialogs::ask_yes_no(this, QStringLiteral("Confirm Overwrite"),
                             QStringLiteral("Update profile '%1' with current settings?").arg(name)))
        return;
    _write_profile_to_disk(name);
}

void SortingPage::_delete_profile() {
    const QString name = selected_profile();
    if (name.isEmpty() || name == CUSTOM) return;
    if (!dialogs::ask_yes_no(this, QStringLiteral("Confirm Delete"),
                             QStringLiteral("Are you sure you want to delete profile '%1'?").arg(name)))
        return;
    // A profile no longer in the file, or a failed write, shows nothing.
    const auto removed = profiles_.remove(name.toStdString());
    // Two levels of result: no value means that the profile was not in the file, a value that
    // tests false means that the write failed. A file put aside is reported in either outcome that
    // has a value.
    if (removed) tell_about_kept_file(*removed);
    if (!removed || !*removed) return;
    _refresh_profiles_list();
    set_selected_profile(CUSTOM);
    overwrite_button_->setEnabled(false);
    delete_button_->setEnabled(false);
    dialogs::information(this, QStringLiteral("Deleted"), QStringLiteral("Profile '%1' deleted.").arg(name));
}

void SortingPage::_on_profile_select(const QString& name) {
    // Choosing CUSTOM loads nothing: tree and groups stay as they are, and only the two buttons
    // change.
    if (name == CUSTOM) {
        _toggle_profile_buttons();
        return;
    }
    if (!dialogs::ask_yes_no(
            this, QStringLiteral("Load Profile"),
            QStringLiteral("Do you want to overwrite current settings and load profile '%1'?").arg(name))) {
        // The list goes to CUSTOM and not back to the earlier profile, since that name is no
        // longer known here.
        set_selected_profile(CUSTOM);
        _toggle_profile_buttons();
        return;
    }
    const sorting::ProfileLoad loaded = profiles_.load(name.toStdString());
    if (loaded.status == sorting::ProfileLoad::Status::NotFound) {
        dialogs::error(this, QStringLiteral("Error"), QStringLiteral("Profile data not found."));
        return;
    }
    // What the profile holds is taken over part by part; a part of the wrong shape ends it there.
    if (loaded.folder_tree) folder_tree_view_->load_structure(*loaded.folder_tree);
    if (loaded.groups) groups_manager_->set_groups(*loaded.groups);
    // Parts taken over before the failure stay on the page. What it shows then matches no stored
    // profile, so the selection returns to CUSTOM.
    if (loaded.status != sorting::ProfileLoad::Status::Loaded) {
        dialogs::error(
            this, QStringLiteral("Error"),
            QStringLiteral("Failed to load profile: %1").arg(QString::fromStdString(loaded.error)));
        set_selected_profile(CUSTOM);
        _toggle_profile_buttons();
        return;
    }
    // Reached after a complete load only; a failed one leaves the output root as it was.
    folder_tree_view_->clear_output_root();
    overwrite_button_->setEnabled(true);
    delete_button_->setEnabled(true);
}

} // namespace tessaly
