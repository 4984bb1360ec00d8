/*
 * Runs the Renaming page: it lists a folder, shows beside the files the names the template would
 * give them, renames on Start and keeps these settings as profiles. Edits restart a short timer,
 * and when it fires a dry run computes the preview from the same kind of input that Start hands to
 * the engine. Listing, preview and run work on threads of their own and post their results to the
 * GUI thread, where one counter for listings and one for previews drop outdated results. While
 * running_ is set, no preview starts. Applying a profile replaces the folder, panels and
 * transforms and lists again.
 */
#include "main/renaming/RenamingMenu.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "back_function/common/console.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/renaming/renaming_profiles.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/UndoLastRun.hpp"
#include "main/shell/PageWorker.hpp"
#include "back_function/renaming/folder_listing.hpp"
#include "main/renaming/RenamingFileDelegate.hpp"
#include "main/renaming/RenamingTransformsBox.hpp"
#include "main/shell/post_to_gui.hpp"
#include "main/shell/Styles.hpp"
#include "main/shell/settings_notice.hpp"

namespace tessaly {
namespace fs = std::filesystem;
using config::Json;

namespace {

constexpr int SEPARATOR_ROLE = RenamingFileDelegate::SEPARATOR_ROLE;
// Name, File size, Date, New Name: the widths the columns start from and share the table's width by.
constexpr int COLUMN_WIDTHS[4] = {250, 100, 150, 250};
const QString OTHERS_ROW = QStringLiteral("--- Others ---");

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

// Width of `n` zeros in the widget's own font plus `padding` pixels, so that the size follows the
// font.
int chars_wide(const QWidget* w, int n, int padding) {
    return QFontMetrics(w->font()).horizontalAdvance(QString(n, QLatin1Char('0'))) + padding;
}

// A drop-down as wide as `most` characters where the bar has room, down to `least` where not.
void fit_between(QComboBox* box, int least, int most) {
    // The width follows the minimum contents length and not the entries, so filling the list later
    // does not shift the bar.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(least);
    // The drop-down counts a character as wide as an "x"; its size hint is kept once computed.
    box->setMaximumWidth(box->minimumSizeHint().width() +
                         (most - least) * box->fontMetrics().horizontalAdvance(QLatin1Char('x')));
    // Expanding takes spare room up to the maximum set above. For 8 and 15 that is the minimum
    // width plus seven "x" widths.
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QLabel* bar_label(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// A string is taken as it is and null becomes empty; anything else gives its JSON text, so the
// number 3 becomes "3".
std::string text_of(const Json& j) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_null()) return {};
    return j.dump();
}

// Gives the text of the "New Name" column. Outcomes that leave a file as it is stand in
// parentheses to set them apart from a name, except HiddenName, which leads with the refused name
// so the user sees what the template produced.
QString preview_text(const renaming::RenameOutcome& o) {
    using Kind = renaming::RenameOutcome::Kind;
    switch (o.kind) {
    case Kind::Renamed:
        return o.clash.empty() ? q(o.new_name)
                               : QStringLiteral("%1 (clash: %2)").arg(q(o.new_name), q(o.clash));
    case Kind::Unchanged:
        return QStringLiteral("(unchanged)");
    case Kind::MissingData:
        return QStringLiteral("(skipped: no %1)").arg(q(o.detail));
    case Kind::UnsupportedFormat:
        return QStringLiteral("(skipped: %1)").arg(q(o.detail));
    case Kind::EmptyName:
        return QStringLiteral("(skipped: empty name)");
    case Kind::HiddenName:
        return QStringLiteral("%1 (refused: would hide the file)").arg(q(o.new_name));
    case Kind::Failed:
        return QStringLiteral("(error: %1)").arg(q(o.detail));
    }
    // Only a kind without a case above gets here, and its cell stays empty. As the switch has no
    // default label, the compiler can warn when the enum gains a kind.
    return {};
}

} // namespace

RenamingMenu::RenamingMenu(QWidget* parent, App* controller)
    : Page(parent, controller), profiles_(renaming::renaming_config_path()) {
    engine_ = default_engine();
    // The preview's log lines are thrown away, since its outcomes come back in the summary.
    preview_engine_ = [](const std::string& folder, const Json& rules,
                         const renaming::RenameOptions& options) {
        return renaming::run_template_renaming(
            folder, rules, [](const std::string&) {}, options);
    };
    // Both workers must exist before the constructor's last call, because applying the startup
    // profile can begin a listing at once.
    listing_worker_ = std::make_unique<PageWorker>(this, this);
    run_worker_ = std::make_unique<PageWorker>(this, this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(10, 10, 10, 10);
    page->setSpacing(10);
    page->addWidget(build_top_bar());
    // Two columns of equal width.
    auto* columns = new QHBoxLayout();
    columns->setSpacing(10);
    page->addLayout(columns, 1);
    columns->addWidget(build_file_table(), 1);
    columns->addWidget(build_right_column(), 1);
    // Comes after the widgets it connects are built and before the profiles are loaded: it creates
    // preview_timer_, which applying a profile starts through _schedule_preview.
    connect_controls();
    load_renaming_config();
}

RenamingMenu::Engine RenamingMenu::default_engine() {
    // The chain beyond the template is the one Start copied into run_chain_: no run overlaps the next
    // Start, and the copy is made before the run's thread begins.
    return [this, store = run_store()](const std::string& folder, const Json& rules,
                                       const renaming::LogCallback& log, const std::string& target,
                                       std::stop_token stop) {
        // The recorder receives the run's whole input, the folder, template, type and chain,
        // before the engine touches a file.
        runs::RunRecorder recorder(store.get(), "renaming",
                                   Json{{"folder", folder},
                                        {"template", rules},
                                        {"type", target},
                                        {"transforms", run_chain_.transforms},
                                        {"order", run_chain_.order}});
        renaming::RenameOptions options;
        options.target_extension = target;
        options.stop = std::move(stop);
        // Points to the local recorder, which lives until the engine has returned and finish has
        // been called.
        options.recorder = &recorder;
        options.transforms = run_chain_.transforms;
        options.order = run_chain_.order;
        const auto summary = renaming::run_template_renaming(folder, rules, log, options);
        // A run cut short by the stop token ends as Stopped. An exception from the engine passes
        // over this line and is caught in run_renaming_logic.
        recorder.finish(summary.stopped ? runs::RunState::Stopped : runs::RunState::Finished);
        // Told once, in the run's log: the files are renamed all the same.
        if (const auto problem = store->take_problem()) log(*problem);
    };
}

QWidget* RenamingMenu::build_top_bar() {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("topBar"));
    auto* top = new QHBoxLayout(bar);
    top->setContentsMargins(6, 6, 6, 6);
    top->setSpacing(6);
    folder_button_ = new QPushButton(QStringLiteral("Folder"), bar);
    folder_button_->setObjectName(QStringLiteral("folderButton"));
    top->addWidget(folder_button_);
    top->addSpacing(20);
    top->addWidget(bar_label(QStringLiteral("File type:"), bar));
    file_type_choice_ = new QComboBox(bar);
    file_type_choice_->setObjectName(QStringLiteral("fileTypeChoice"));
    // "All" stays at index 0 when the list is rebuilt, and index 0 is the choice the page falls
    // back to when a type is not on offer.
    file_type_choice_->addItem(QStringLiteral("All"));
    fit_between(file_type_choice_, 8, 15);
    top->addWidget(file_type_choice_, 1);
    top->addSpacing(10);
    top->addWidget(bar_label(QStringLiteral("Profiles:"), bar));
    profile_choice_ = new QComboBox(bar);
    profile_choice_->setObjectName(QStringLiteral("profileChoice"));
    fit_between(profile_choice_, 12, 20);
    top->addWidget(profile_choice_, 1);
    const auto bar_button = [&](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, bar);
        b->setObjectName(name);
        top->addWidget(b);
        return b;
    };
    auto* save = bar_button(QStringLiteral("Save"), QStringLiteral("saveButton"));
    styles::use_red_button(save);
    auto* add = bar_button(QStringLiteral("Add"), QStringLiteral("addButton"));
    auto* remove = bar_button(QStringLiteral("Delete"), QStringLiteral("deleteButton"));
    top->addStretch(1);
    auto* back = make_return_button();
    back->setParent(bar);
    top->addWidget(back);
    connect(save, &QPushButton::clicked, this, &RenamingMenu::save_current_profile_manually);
    connect(add, &QPushButton::clicked, this, &RenamingMenu::add_new_profile);
    connect(remove, &QPushButton::clicked, this, &RenamingMenu::delete_profile);
    return bar;
}

QWidget* RenamingMenu::build_file_table() {
    file_tree_ = new QTreeWidget(this);
    file_tree_->setObjectName(QStringLiteral("fileTable"));
    file_tree_->setColumnCount(4);
    file_tree_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("File size"), QStringLiteral("Date"),
                                 QStringLiteral("New Name")});
    file_tree_->setRootIsDecorated(false);
    file_tree_->setItemsExpandable(false);
    file_tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    file_tree_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    file_tree_->header()->setStretchLastSection(true);
    for (int c = 0; c < 4; ++c)
        file_tree_->setColumnWidth(c, COLUMN_WIDTHS[c]);
    // The viewport is watched and not the tree, because its width is what remains for the columns
    // once the frame and a vertical scroll bar are taken off.
    file_tree_->viewport()->installEventFilter(this);
    file_tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    file_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Ignored takes the table's own size hint out of the calculation, so the equal stretch factors
    // in the constructor really give two equal columns. The right column does the same.
    file_tree_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    styles::use_dark_table(file_tree_);
    // setItemDelegate does not take ownership, so the tree is made the delegate's parent and
    // deletes it.
    file_tree_->setItemDelegate(new RenamingFileDelegate(file_tree_));
    return file_tree_;
}

QWidget* RenamingMenu::build_right_column() {
    auto* right_box = new QWidget(this);
    right_box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* right = new QVBoxLayout(right_box);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(6);
    add_field_button_ = new QPushButton(QStringLiteral("+"), right_box);
    add_field_button_->setObjectName(QStringLiteral("addFieldButton"));
    add_field_button_->setFixedWidth(chars_wide(add_field_button_, 3, 12));
    right->addWidget(add_field_button_, 0, Qt::AlignRight);

    right->addWidget(build_chain_tabs(right_box), 1);

    auto* log_heading = new QLabel(QStringLiteral("Renaming Log"), right_box);
    QFont heading_font = log_heading->font();
    heading_font.setPointSize(12);
    heading_font.setBold(true);
    log_heading->setFont(heading_font);
    log_heading->setObjectName(QStringLiteral("logHeading"));
    right->addWidget(log_heading);

    log_area_ = new QPlainTextEdit(right_box);
    log_area_->setObjectName(QStringLiteral("logArea"));
    log_area_->setReadOnly(true);
    log_area_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Keeps about five lines of the log visible however much height the panels above ask for.
    log_area_->setMinimumHeight(QFontMetrics(log_area_->font()).lineSpacing() * 5 + 10);
    right->addWidget(log_area_, 1);

    start_button_ = new QPushButton(QStringLiteral("Start Renaming"), right_box);
    start_button_->setObjectName(QStringLiteral("startButton"));
    styles::use_red_button(start_button_);
    // Start comes back after an undo only when no run is under way either.
    undo_ = new UndoLastRun(this, "renaming", run_store(),
                            [this](bool busy) { start_button_->setEnabled(!busy && !running_); });
    auto* run_buttons = new QHBoxLayout;
    run_buttons->addStretch(1);
    undo_button_ = undo_->make_button();
    undo_button_->setParent(right_box);
    run_buttons->addWidget(undo_button_);
    run_buttons->addWidget(start_button_);
    right->addLayout(run_buttons);
    // The list and the preview then show the folder as the undo left it.
    connect(undo_, &UndoLastRun::undone, this, [this](const QString& outcome, const QStringList& lines) {
        for (const QString& line : lines)
            log_message(line);
        log_message(outcome);
        populate_file_tree();
        _schedule_preview();
    });
    return right_box;
}

// The template's field panels on one tab, the transforms after it and the counter order on the other.
QWidget* RenamingMenu::build_chain_tabs(QWidget* parent) {
    auto* tabs = new QTabWidget(parent);
    tabs->setObjectName(QStringLiteral("chainTabs"));
    field_strip_ = new QScrollArea(tabs);
    field_strip_->setObjectName(QStringLiteral("fieldStrip"));
    field_strip_->setWidgetResizable(true);
    field_strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* strip_content = new QWidget(field_strip_);
    strip_content->setObjectName(QStringLiteral("fieldStripContent"));
    strip_layout_ = new QHBoxLayout(strip_content);
    strip_layout_->setContentsMargins(0, 0, 0, 0);
    strip_layout_->setSpacing(6);
    // This stretch stays the last item of the strip. create_renaming_field inserts in front of it,
    // which keeps the panels together at the left.
    strip_layout_->addStretch(1);
    field_strip_->setWidget(strip_content);
    tabs->addTab(field_strip_, QStringLiteral("Template"));
    transforms_box_ = new RenamingTransformsBox(tabs);
    tabs->addTab(transforms_box_, QStringLiteral("Transforms"));
    return tabs;
}

void RenamingMenu::connect_controls() {
    preview_timer_ = new QTimer(this);
    // Being single shot, the timer gives one preview for a burst of changes: each further change
    // starts the 50 ms anew.
    preview_timer_->setSingleShot(true);
    // Short: the previous preview stops at its next file, and one of 10,000 names takes under 100 ms.
    preview_timer_->setInterval(50);

    connect(folder_button_, &QPushButton::clicked, this, &RenamingMenu::load_folder);
    // activated comes only from the user's own choice, so rebuilding the list in code does not
    // list the folder again. currentTextChanged also follows changes made in code, which is why
    // those places block the signals.
    connect(file_type_choice_, &QComboBox::activated, this, &RenamingMenu::populate_file_tree);
    connect(file_type_choice_, &QComboBox::currentTextChanged, this, &RenamingMenu::_schedule_preview);
    // For the same reason, code that selects a profile must call apply_profile_config itself if
    // the profile is to take effect.
    connect(profile_choice_, &QComboBox::activated, this, &RenamingMenu::apply_profile_config);
    // With two panels the new one is called "Field 3". The number is only a heading and may come
    // up again after a panel was deleted; a panel's record does not hold its title.
    connect(add_field_button_, &QPushButton::clicked, this,
            [this] { create_renaming_field(QStringLiteral("Field %1").arg(renaming_fields_.size() + 1)); });
    connect(start_button_, &QPushButton::clicked, this, &RenamingMenu::start_renaming_thread);
    connect(preview_timer_, &QTimer::timeout, this, &RenamingMenu::_run_preview);
    connect(transforms_box_, &RenamingTransformsBox::changed, this, &RenamingMenu::_schedule_preview);
}

RenamingMenu::~RenamingMenu() {
    // A run stops between two files; neither thread waits on the GUI thread, so these joins are short.
    preview_thread_.request_stop();
    // The preview and the run are both asked to stop before the first join, so they wind down side
    // by side.
    run_worker_->cancel();
    listing_worker_->stop();
    // The preview thread uses `this` to post its result, so it has to end while the page's members
    // still exist.
    if (preview_thread_.joinable()) preview_thread_.join();
    run_worker_->stop();
}

bool RenamingMenu::eventFilter(QObject* watched, QEvent* event) {
    // The columns stretch together, so the new-name column stays in view as the table is resized.
    if (watched == file_tree_->viewport() && event->type() == QEvent::Resize) {
        const int width = file_tree_->viewport()->width();
        // The sum is 750. A viewport 900 pixels wide gives Name 900 * 250 / 750 = 300, File size
        // 120 and Date 180, if no heading needs more.
        const int total = COLUMN_WIDTHS[0] + COLUMN_WIDTHS[1] + COLUMN_WIDTHS[2] + COLUMN_WIDTHS[3];
        int used = 0;
        for (int c = 0; c < 3; ++c) {
            // Never narrower than its heading: at 800x500 "File size" would read "File siz".
            const int heading = file_tree_->header()->sectionSizeHint(c);
            const int w = std::max({40, heading, width * COLUMN_WIDTHS[c] / total});
            file_tree_->setColumnWidth(c, w);
            used += w;
        }
        // The last column takes what is left, 300 in that example, and with it the pixels lost to
        // integer division. Below 40 it does not shrink, so a very narrow table scrolls instead.
        file_tree_->setColumnWidth(3, std::max(40, width - used));
    }
    // The event is passed on after the widths are set, as the viewport still has to handle its own
    // resize.
    return Page::eventFilter(watched, event);
}

// The way back for worker threads: widgets may be used on the GUI thread only.
void RenamingMenu::_post(std::function<void()> work) {
    post_to_gui(this, std::move(work));
}

// The order of renaming_fields_ is the order of the template, since get_fields_data walks this
// list. The strip shows the same order because a new panel goes to the end of both.
RenamingFieldPanel* RenamingMenu::create_renaming_field(const QString& title,
                                                        const RenamingFieldPanel::Values& values) {
    auto* panel = new RenamingFieldPanel(title, values, field_strip_->widget());
    strip_layout_->insertWidget(strip_layout_->count() - 1, panel);
    // Whole panels stay in view; the log takes what height is left.
    field_strip_->setMinimumHeight(panel->sizeHint().height() +
                                   field_strip_->horizontalScrollBar()->sizeHint().height() + 4);
    renaming_fields_.append(panel);
    connect(panel, &RenamingFieldPanel::remove_requested, this, &RenamingMenu::delete_renaming_field);
    connect(panel, &RenamingFieldPanel::changed, this, &RenamingMenu::_schedule_preview);
    _schedule_preview();
    return panel;
}

void RenamingMenu::delete_renaming_field(RenamingFieldPanel* panel) {
    // A panel no longer in the list was removed before, for example by a second click while its
    // deletion was pending, and needs nothing more.
    if (!renaming_fields_.removeOne(panel)) return;
    strip_layout_->removeWidget(panel);
    panel->hide();
    // The call comes from the signal of the panel's own X button, so the panel may not be deleted
    // before that signal has returned. Until then it is merely hidden.
    panel->deleteLater();
    _schedule_preview();
}

void RenamingMenu::load_folder() {
    const auto folder = dialogs::choose_folder(this, QStringLiteral("Select Folder"),
                                               source_folder_path_.value_or(QString()));
    // After a cancel the folder, the type and the table stay as they are.
    if (!folder) return;
    source_folder_path_ = *folder;
    profile_type_.reset(); // the types on offer are now this folder's
    common::print_line("Folder selected: " + s(*folder));
    populate_file_tree();
}

void RenamingMenu::populate_file_tree() {
    if (!source_folder_path_) return;
    // Numbers this listing. _show_listing accepts only the latest number, so a slow listing of an
    // earlier folder cannot overwrite the table.
    const std::uint64_t generation = ++listing_generation_;
    // The job gets a copy, as the user may choose another folder while it runs.
    const QString folder = *source_folder_path_;
    listing_ = true;
    // A new job stops and joins the previous listing, which ends at its next entry.
    listing_worker_->start(
        QStringLiteral("Renaming"), QStringLiteral("Listing %1...").arg(folder),
        [this, generation, folder](PageWorker::Job& job) {
            // Shared so that the file list outlives the job and reaches the GUI thread without
            // being copied.
            auto listed = std::make_shared<FolderListing>();
            try {
                listed->files = renaming::list_folder_files(s(folder), true, job.stop_token());
            } catch (const std::exception& e) {
                // The failure travels as a text in the result, so _show_listing is still called,
                // clears listing_ and closes the progress display.
                listed->error = q(e.what());
            }
            listed->stopped = job.stop_requested();
            job.post([this, generation, folder, listed] { _show_listing(generation, folder, *listed); });
        });
}

void RenamingMenu::_show_listing(std::uint64_t generation, const QString& folder,
                                 const FolderListing& listed) {
    // An outdated listing leaves listing_ and the progress display alone, because they now belong
    // to the newer one.
    if (generation != listing_generation_) return;
    listing_ = false;
    listing_worker_->close_progress();
    // A listing stopped by a newer one has already left at the generation test, so this is a
    // cancel. The table keeps its old rows and table_folder_ its old value; if that differs from
    // the chosen folder, _run_preview shows no names.
    if (listed.stopped) {
        log_message(QStringLiteral("Listing of %1 cancelled.").arg(folder));
        return;
    }
    file_tree_->clear();
    table_folder_ = folder;
    // The table is left empty and the list of types as it was. Since table_folder_ is already set,
    // it names the folder that could not be read.
    if (!listed.error.isEmpty()) {
        log_message(QStringLiteral("Error reading folder: ") + listed.error);
        _clear_preview();
        return;
    }
    // The set sorts the types and drops duplicates. With the lower-casing below, "A.PDF" and
    // "b.pdf" offer one type.
    std::set<std::string> types;
    // The pointers refer to entries of `listed`, which stays unchanged for the whole call.
    std::vector<const renaming::ListedFile*> rows;
    for (const auto& file : listed.files) {
        if (!file.regular) continue;
        const std::string ext = common::ascii_lower(common::split_name(file.name).second);
        // Types are gathered before the test, so ".exe" is offered although its files are not shown.
        if (!ext.empty()) types.insert(ext);
        if (renaming::is_renaming_candidate(file.name)) rows.push_back(&file);
    }
    // Rebuilds the type list before any row is added, because the type that survives decides how
    // the rows are grouped.
    const auto target = choose_listed_type(types);
    // Compares the names byte by byte, so upper case comes before lower case: "B.txt" stands ahead
    // of "a.txt".
    std::sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    const auto ext_of = [](const renaming::ListedFile* f) {
        return common::ascii_lower(common::split_name(f->name).second);
    };
    // Moves the files of the chosen type to the front and keeps the name order within both groups.
    // For ".pdf" the files a.txt, b.pdf and c.pdf become b.pdf, c.pdf, the separator row and
    // a.txt.
    if (target)
        std::stable_partition(rows.begin(), rows.end(), [&](const auto* f) { return ext_of(f) == *target; });
    bool others_marked = false;
    for (const auto* file : rows) {
        // The separator goes in front of the first file of another type, once. If no file has the
        // chosen type, it is the table's first row; if all have it, there is none.
        if (target && ext_of(file) != *target && !others_marked) {
            add_others_row();
            others_marked = true;
        }
        QString size = QStringLiteral("N/A"), date = QStringLiteral("N/A");
        // Size and date are shown together or not at all: if either is unknown, both read "N/A".
        if (file->size && file->modified) {
            // Bytes divided by 1024 with two decimals, so 1536 bytes show as "1.50".
            size = QString::number(static_cast<double>(*file->size) / 1024.0, 'f', 2);
            date =
                QDateTime::fromSecsSinceEpoch(*file->modified).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        // The item adds itself to the tree, which then owns it.
        new QTreeWidgetItem(file_tree_, QStringList{q(file->name), size, date});
    }
    _schedule_preview();
}

// Rebuilds the type list and returns the type the table is to be grouped by, or nothing for "All".
// The set comes by value because the profile's type is added to it.
std::optional<std::string> RenamingMenu::choose_listed_type(std::set<std::string> types) {
    // Read before the list is cleared, as clearing loses the selection.
    const QString noted = file_type_choice_->currentText();
    std::optional<std::string> target;
    if (noted != QStringLiteral("All")) target = s(noted.toLower());
    // Clearing and refilling would otherwise send currentTextChanged for intermediate states and
    // schedule a preview for each.
    const QSignalBlocker block(file_type_choice_);
    file_type_choice_->clear();
    file_type_choice_->addItem(QStringLiteral("All"));
    if (profile_type_) types.insert(s(*profile_type_));
    for (const auto& t : types)
        file_type_choice_->addItem(q(t));
    const int index = file_type_choice_->findText(noted);
    // The earlier choice survives only if the new list offers it. A choice of ".pdf" falls back to
    // "All" in a folder without such files, unless the profile's type put it on the list.
    if (index >= 0 && target && types.count(*target)) {
        file_type_choice_->setCurrentIndex(index);
        return target;
    }
    file_type_choice_->setCurrentIndex(0);
    return std::nullopt;
}

void RenamingMenu::add_others_row() {
    auto* sep = new QTreeWidgetItem(file_tree_, QStringList{OTHERS_ROW});
    // The role marks the row, not its text, so a file that happens to be called "--- Others ---"
    // is still treated as a file.
    sep->setData(0, SEPARATOR_ROLE, true);
    // Enabled but not selectable, so the row cannot become part of a selection.
    sep->setFlags(Qt::ItemIsEnabled);
    for (int c = 0; c < file_tree_->columnCount(); ++c) {
        // RenamingFileDelegate takes both colours from here when it paints the row.
        sep->setBackground(c, QColor(QStringLiteral("#454545")));
        sep->setForeground(c, QColor(QStringLiteral("#AAAAAA")));
    }
}

void RenamingMenu::log_message(const QString& line) {
    // textCursor returns a copy, so adding a line does not drop a selection the user made in the
    // log. Read-only mode blocks typing but not this insertion.
    QTextCursor cursor = log_area_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + QLatin1Char('\n'));
    log_area_->verticalScrollBar()->setValue(log_area_->verticalScrollBar()->maximum());
}

void RenamingMenu::start_renaming_thread() {
    if (!source_folder_path_) {
        dialogs::warning(this, QStringLiteral("Warning"), QStringLiteral("Please select a folder first."));
        return;
    }
    // The template and the file type are read here, on the GUI thread, because the run's own
    // thread may not touch the widgets.
    const Json rules = get_fields_data();
    if (rules.empty()) {
        dialogs::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please add at least one renaming field."));
        return;
    }
    const std::string filter = s(file_type_choice_->currentText());
    // An undo renames files too, so a run must not start beside it.
    if (undo_->busy()) return;
    start_button_->setText(QStringLiteral("Renaming..."));
    start_button_->setEnabled(false);
    undo_button_->setEnabled(false);
    log_area_->clear();
    // From here on _schedule_preview does nothing, until the last step posted by the run clears
    // the flag.
    running_ = true;
    run_chain_ = {transforms_box_->transforms(), transforms_box_->order()};
    // Drops a preview that is still waiting and asks one under way to stop, since the names it
    // reads are about to change. This does not wait for the preview thread.
    preview_timer_->stop();
    preview_thread_.request_stop();

    // The log is the run's sign of progress, so no dialog; the previous run has handed back its
    // last step by now (Start is off while one runs), so the worker's join of it is short.
    run_worker_->start_quietly(
        [this, folder = s(*source_folder_path_), rules, filter, engine = engine_](PageWorker::Job& job) {
            run_renaming_logic(folder, rules, filter, engine, job.stop_token());
        });
}

// Runs on the worker's thread. It gets the engine and the settings as arguments and reaches the
// widgets only through _post.
void RenamingMenu::run_renaming_logic(const std::string& folder, const Json& rules, const std::string& filter,
                                      const Engine& engine, std::stop_token stop) {
    const auto log = [this](const std::string& line) {
        _post([this, text = q(line)] { log_message(text); });
    };
    try {
        // An empty std::function would throw when called, so its absence is reported as a line in
        // the log.
        if (!engine)
            log("Error: Backend function 'rename_files_from_template' not found!");
        else
            engine(folder, rules, log, filter, stop);
        // Lists the folder again so that the table shows the new names. An exception from the
        // engine skips this step.
        _post([this] { populate_file_tree(); });
    } catch (const std::exception& e) {
        log(std::string("A critical error occurred: ") + e.what());
        common::print_error_line("Renaming run in " + folder + " failed: " + e.what());
    } catch (...) {
        // Whatever else is thrown has to stop here as well, or the final post would be skipped and
        // the buttons would stay disabled.
        log("A critical error occurred: unknown failure");
        common::print_error_line("Renaming run in " + folder + " failed with an unknown failure");
    }
    // Reached after success and failure alike. running_ must be cleared before _schedule_preview,
    // which returns at once while it is set.
    _post([this] {
        running_ = false;
        start_button_->setText(QStringLiteral("Start Renaming"));
        start_button_->setEnabled(true);
        undo_button_->setEnabled(true);
        _schedule_preview();
    });
}

// Each failure ends in a log line and a return, leaving the page without a profile but still
// usable with a folder and fields chosen by hand.
void RenamingMenu::load_renaming_config() {
    using Status = renaming::RenamingProfilesLoad::Status;
    const auto loaded = profiles_.load();
    switch (loaded.status) {
    case Status::Missing:
        log_message(QStringLiteral("Error: Configuration file '%1' not found.").arg(config_file_));
        return;
    case Status::Unreadable:
        log_message(QStringLiteral("An unexpected error occurred while loading config: ") + q(loaded.detail));
        return;
    case Status::Empty:
    case Status::InvalidJson:
        log_message(QStringLiteral("Error: Invalid JSON format in '%1'. Details: %2")
                        .arg(config_file_, q(loaded.detail)));
        return;
    case Status::NotAnObject:
        // The file did parse as JSON, so it is reported as loaded before the line that says why it
        // offers no profiles.
        log_message(QStringLiteral("Renaming profiles loaded from ") + config_file_);
        log_message(
            QStringLiteral("An unexpected error occurred while loading config: the file holds a JSON %1, "
                           "not an object of profiles")
                .arg(q(loaded.detail)));
        return;
    case Status::Loaded:
        break;
    }
    log_message(QStringLiteral("Renaming profiles loaded from ") + config_file_);
    profile_choice_->clear();
    for (const auto& n : profiles_.sorted_names())
        profile_choice_->addItem(q(n));
    // Without a startup profile the box keeps the first name, which it selected by itself when the
    // list was filled.
    if (const auto chosen = profiles_.startup_profile())
        profile_choice_->setCurrentIndex(profile_choice_->findText(q(*chosen)));
    // setCurrentIndex does not send activated, so the selected profile is applied by hand.
    apply_profile_config();
}

void RenamingMenu::apply_profile_config() {
    const std::string name = s(profile_choice_->currentText());
    const Json* found = profiles_.find(name);
    // Checked before anything is changed, so an unknown name leaves the page as it was.
    if (!found) {
        log_message(QStringLiteral("Error: Profile '%1' not found in config.").arg(q(name)));
        return;
    }
    // A profile whose value is not an object is read as an empty one. no_record needs a name of
    // its own because `record` only refers to it.
    const Json no_record = Json::object();
    const Json& record = found->is_object() ? *found : no_record;

    const auto folder = record.find("source_folder");
    // With an error code is_directory returns false instead of throwing, so a folder that cannot
    // be reached counts as not set.
    std::error_code ec;
    if (folder != record.end() && folder->is_string() && !folder->get<std::string>().empty() &&
        fs::is_directory(common::to_path(folder->get<std::string>()), ec)) {
        source_folder_path_ = q(folder->get<std::string>());
        log_message(QStringLiteral("Source folder set to: ") + *source_folder_path_);
    } else {
        source_folder_path_.reset();
        log_message(QStringLiteral("Source folder is not set or invalid for this profile."));
    }

    // delete_renaming_field is not used here: it takes the panel out of the list this loop walks
    // and would schedule a preview for each one.
    for (auto* panel : renaming_fields_) {
        strip_layout_->removeWidget(panel);
        panel->hide();
        panel->deleteLater();
    }
    renaming_fields_.clear();
    const auto chain = renaming::profile_chain(record);
    transforms_box_->set_chain(chain.transforms, chain.order);
    for (const auto& r : renaming::profile_field_records(record))
        create_renaming_field(q(text_of(r.at("title"))), RenamingFieldPanel::values_of(r));

    // The profile's type is chosen once its folder is listed, so that it is on offer; a type that
    // folder lacks stays on offer too, so Start never widens the profile to every file.
    if (const auto type = renaming::profile_file_type(record)) {
        // A type of "*" stands for all files, so no type is kept and index 0, "All", is selected.
        // A profile without any type skips this block and leaves the current choice alone.
        profile_type_ = *type == "*" ? std::nullopt : std::optional<QString>(q(*type));
        const QSignalBlocker block(file_type_choice_);
        // The type is added before the folder has been listed because choose_listed_type starts
        // from the text the box shows at that moment.
        if (profile_type_ && file_type_choice_->findText(*profile_type_) < 0)
            file_type_choice_->addItem(*profile_type_);
        file_type_choice_->setCurrentIndex(profile_type_ ? file_type_choice_->findText(*profile_type_) : 0);
    }
    // The table always lists the folder a run would rename, so the preview shows what Start will do.
    if (source_folder_path_) {
        populate_file_tree();
    } else {
        ++listing_generation_; // a listing still under way is for a folder no longer shown
        listing_ = false;
        listing_worker_->close_progress();
        file_tree_->clear();
        // Without a table folder _run_preview only clears the column.
        table_folder_.reset();
    }
    log_message(QStringLiteral("Configuration for profile '%1' applied.").arg(q(name)));
    // The new folder's listing may still be under way when this preview fires. It then finds
    // another folder in the table and shows nothing, and _show_listing schedules the next one.
    _schedule_preview();
}

// Collects one record per panel from left to right. No panels give an empty array, which Start
// refuses and the preview treats as nothing to show.
Json RenamingMenu::get_fields_data() const {
    Json data = Json::array();
    for (const auto* panel : renaming_fields_)
        data.push_back(panel->record());
    return data;
}

void RenamingMenu::save_current_profile_manually() {
    const QString name = profile_choice_->currentText();
    if (name.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Warning"), QStringLiteral("No profile selected to save."));
        return;
    }
    if (!dialogs::ask_yes_no(this, QStringLiteral("Save Profile"),
                             QStringLiteral("Overwrite profile '%1' with current settings?").arg(name)))
        return;
    // The profile changes in memory first and is then written, so after a failed save the page
    // still works with the new settings.
    store_current_settings(name);
    if (_save_config_to_file())
        dialogs::information(this, QStringLiteral("Saved"),
                             QStringLiteral("Profile '%1' saved successfully!").arg(name));
}

void RenamingMenu::add_new_profile() {
    const auto entered =
        dialogs::get_text(this, QStringLiteral("New Profile"), QStringLiteral("Enter profile name:"));
    // A cancelled dialog and a name made only of spaces both end here. Otherwise the spaces at
    // both ends go, so " Scans " is stored and compared as "Scans".
    if (!entered || entered->trimmed().isEmpty()) return;
    const QString name = entered->trimmed();
    if (profiles_.contains(s(name))) {
        dialogs::warning(this, QStringLiteral("Duplicate"),
                         QStringLiteral("Profile '%1' already exists.").arg(name));
        return;
    }
    store_current_settings(name);
    const bool saved = _save_config_to_file();
    // The list is refreshed even if the file could not be written, because the profile exists in
    // memory. Passing the name selects it without applying it, as the page already shows its
    // settings.
    _refresh_profile_list(name);
    if (saved)
        dialogs::information(this, QStringLiteral("Success"),
                             QStringLiteral("Profile '%1' created!").arg(name));
}

// Puts what the page shows under `name`, replacing a profile of that name, in memory only. A page
// without a folder stores none.
void RenamingMenu::store_current_settings(const QString& name) {
    std::optional<std::string> folder;
    if (source_folder_path_) folder = s(*source_folder_path_);
    profiles_.put(s(name), folder, s(file_type_choice_->currentText()), get_fields_data(),
                  {transforms_box_->transforms(), transforms_box_->order()});
}

void RenamingMenu::delete_profile() {
    const QString name = profile_choice_->currentText();
    if (name.isEmpty()) return;
    if (!dialogs::ask_yes_no(this, QStringLiteral("Confirm Delete"),
                             QStringLiteral("Are you sure you want to delete profile '%1'?").arg(name)))
        return;
    profiles_.remove(s(name));
    _save_config_to_file();
    // With no name passed, the first remaining profile is selected and applied in place of the
    // deleted one.
    _refresh_profile_list();
}

// Reports its own failure in the log and in a dialog, so callers only add a message when it
// returns true.
bool RenamingMenu::_save_config_to_file() {
    const auto saved = profiles_.save();
    // Told before the error is looked at, so the user learns of the file kept aside whether or not
    // the save succeeded.
    if (saved.kept_aside) tell_kept_aside(this, common::to_utf8(profiles_.path()), *saved.kept_aside);
    const auto ec = saved.error;
    if (ec) {
        const QString message = q(ec.message());
        log_message(QStringLiteral("Error saving config file: ") + message);
        dialogs::error(this, QStringLiteral("Error"), QStringLiteral("Failed to save config: ") + message);
        return false;
    }
    log_message(QStringLiteral("Config saved to ") + config_file_);
    return true;
}

void RenamingMenu::_refresh_profile_list(const std::optional<QString>& select) {
    const auto names = profiles_.sorted_names();
    profile_choice_->clear();
    for (const auto& n : names)
        profile_choice_->addItem(q(n));
    // This way out does not apply the profile; only the fallback to the first name below does.
    if (select && profile_choice_->findText(*select) >= 0) {
        profile_choice_->setCurrentIndex(profile_choice_->findText(*select));
        return;
    }
    // When no profile is left, the box is empty and the folder and fields on the page stay as they
    // are.
    if (!names.empty()) {
        profile_choice_->setCurrentIndex(0);
        apply_profile_config();
    }
}

void RenamingMenu::_schedule_preview() {
    // A dry run beside a real one would read names that are just changing. The run schedules a
    // preview itself when it ends.
    if (running_) return;
    // Starting a timer that is already running begins its interval again.
    preview_timer_->start();
}

void RenamingMenu::_clear_preview() {
    for (int i = 0; i < file_tree_->topLevelItemCount(); ++i) {
        file_tree_->topLevelItem(i)->setText(NEW_NAME_COLUMN, QString());
        file_tree_->topLevelItem(i)->setToolTip(NEW_NAME_COLUMN, QString());
    }
}

void RenamingMenu::_run_preview() {
    // Raised before the test below, so that a result still under way is dropped even when this
    // call only clears the column.
    ++preview_generation_;
    const Json rules = get_fields_data();
    // The table has to show the folder the rules would work on. While a newly chosen folder is
    // being listed the two differ, and names would be put beside files of the old one.
    if (running_ || rules.empty() || !table_folder_ || table_folder_ != source_folder_path_) {
        _clear_preview();
        return;
    }
    const std::uint64_t generation = preview_generation_;
    const std::string folder = s(*table_folder_);
    const std::string target = s(file_type_choice_->currentText());
    const Json transforms = transforms_box_->transforms();
    const std::string order = transforms_box_->order();
    // The previous preview is asked to stop and its result dropped; the new worker, not the GUI
    // thread, waits for it to end, as the kept facts serve one thread at a time.
    preview_thread_.request_stop();
    // The old thread moves into the new thread's closure before the assignment takes place.
    // preview_thread_ is then empty, so assigning to it does not join on the GUI thread. The
    // closure is mutable because joining changes `previous`.
    preview_thread_ = std::jthread([this, generation, folder, target, rules, transforms, order,
                                    engine = preview_engine_, previous = std::move(preview_thread_),
                                    facts = preview_facts_](std::stop_token stop) mutable {
        if (previous.joinable()) previous.join();
        // An even newer preview may have replaced this one while it waited, and then the engine
        // need not start.
        if (stop.stop_requested()) return;
        auto plan = std::make_shared<renaming::RenameSummary>();
        try {
            renaming::RenameOptions options;
            options.target_extension = target;
            // Makes the engine work out the outcomes without renaming a file.
            options.dry_run = true;
            options.stop = stop;
            options.transforms = transforms;
            options.order = order;
            options.facts = facts.get(); // a keystroke recomputes names without reading the files again
            *plan = engine(folder, rules, options);
        } catch (const std::exception&) {
            plan->outcomes
                .clear(); // a file vanished under the preview; the next refresh shows the folder anew
        }
        // A newer preview can still begin between this test and the post; the generation number
        // passed along covers that case.
        if (stop.stop_requested()) return;
        _post([this, generation, plan] { _show_preview(generation, *plan); });
    });
}

void RenamingMenu::_show_preview(std::uint64_t generation, const renaming::RenameSummary& plan) {
    // Lets through only the result of the latest _run_preview call, including a call that merely
    // cleared the column.
    if (generation != preview_generation_) return;
    // Outcomes are looked up by file name because the table has its own order, with the chosen
    // type first. The pointers refer into `plan`, which outlives this call.
    std::map<QString, const renaming::RenameOutcome*> by_name;
    for (const auto& o : plan.outcomes)
        by_name[q(o.file)] = &o;
    for (int i = 0; i < file_tree_->topLevelItemCount(); ++i) {
        auto* item = file_tree_->topLevelItem(i);
        // The separator row is not a file and keeps the colours it was given.
        if (item->data(0, SEPARATOR_ROLE).toBool()) continue;
        const auto it = by_name.find(item->text(0));
        // A file the plan says nothing about loses the text of an earlier preview. After a failed
        // preview the plan is empty, so this happens to all files.
        if (it == by_name.end()) {
            item->setText(NEW_NAME_COLUMN, QString());
            item->setToolTip(NEW_NAME_COLUMN, QString());
            continue;
        }
        const auto& outcome = *it->second;
        item->setText(NEW_NAME_COLUMN, preview_text(outcome));
        item->setToolTip(NEW_NAME_COLUMN,
                         item->text(0) + QStringLiteral(" \u2192 ") + item->text(NEW_NAME_COLUMN) +
                             (outcome.clash.empty() ? QString() : QLatin1Char('\n') + q(outcome.clash)));
        using Kind = renaming::RenameOutcome::Kind;
        const Kind kind = outcome.kind;
        // Orange: the file gets a numbered name because the one its template gives is taken.
        if (kind == Kind::Renamed && !outcome.clash.empty()) {
            item->setForeground(NEW_NAME_COLUMN, QColor(QStringLiteral("#E0A040")));
            // Without this the plain rename colour below would replace the orange.
            continue;
        }
        // Green for a rename, red where the file would be lost from sight or the rename fails.
        const bool refused = kind == Kind::HiddenName || kind == Kind::EmptyName || kind == Kind::Failed;
        // Setting a foreground also makes RenamingFileDelegate paint the cell itself. The grey at
        // the end is left for Unchanged, MissingData and UnsupportedFormat, where the file simply
        // keeps its name.
        item->setForeground(NEW_NAME_COLUMN, kind == Kind::Renamed ? QColor(QStringLiteral("#8FD18F"))
                                             : refused             ? QColor(QStringLiteral("#E06C6C"))
                                                                   : QColor(QStringLiteral("#AAAAAA")));
    }
}

} // namespace tessaly
