/*
 * Lets the user edit the watched folders, their rules and their pass settings, all held in a
 * shared FolderList that the page edits in place. Selecting a folder fills the rule rows and
 * settings controls from its record; edits go back into the model and are then saved, with a delay
 * for changes to a rule or setting and at once when a folder or rule is added or deleted. The
 * model reports changes through an observer, handled by follow_model. A preview of the next pass
 * is worked out on a worker from copies and comes back through show_preview. The selected folder's
 * path, selected_folder_, ties these steps together and must be set before rule rows are built.
 */
#include "main/automation/AutomationPage.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iterator>

#include "back_function/automation/pass_plan.hpp"

#include "main/automation/ActivityListView.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/ElidedLabel.hpp"
#include "main/automation/RuleEditorRow.hpp"
#include "main/shell/RunPreview.hpp"
#include "main/shell/Styles.hpp"
#include "main/shell/UndoLastRun.hpp"
#include "main/shell/settings_notice.hpp"

namespace tessaly {
using config::Json;

namespace {

const QString kTitle = QStringLiteral("AUTOMATION RULES FOR:");
// Item data role holding a row's folder path, which selecting and deleting read back.
constexpr int kPathRole = Qt::UserRole;

// Keeps the rules area no taller than its rules, so that the activity list below has the height
// the rules leave free; many rules still scroll in their half.
class RulesAreaHeight : public QObject {
public:
    // The scroll area is the parent, so this object is destroyed with the area it adjusts.
    RulesAreaHeight(QScrollArea* area, QWidget* content) : QObject(area), area_(area), content_(content) {
        content->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends LayoutRequest when the content's layout needs redoing, as when rule rows come
        // or go. The event is passed on afterwards, so the layout still handles it.
        if (watched == content_ && event->type() == QEvent::LayoutRequest) follow();
        return QObject::eventFilter(watched, event);
    }

private:
    void follow() {
        // The content's height plus the frame above and below, but no less than the area's own
        // minimum. With content of 120 and a frame of 1 the limit is 122; with content of 20 and a
        // minimum of 70 it is 70.
        area_->setMaximumHeight(std::max(content_->sizeHint().height() + 2 * area_->frameWidth(),
                                         area_->minimumSizeHint().height()));
    }

    QScrollArea* area_;
    QWidget* content_;
};

} // namespace

// A null folder list is replaced by a new one, so the rest of the page can use folders_ without
// checking it.
AutomationPage::AutomationPage(QWidget* parent, App* controller,
                               std::shared_ptr<automation::FolderList> folders,
                               std::shared_ptr<automation::ActivityLog> activity)
    : Page(parent, controller),
      folders_(folders ? std::move(folders) : std::make_shared<automation::FolderList>()) {

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout();
    // The passes run on their own schedule; the newest pass that changed files can be taken back.
    auto* undo = new UndoLastRun(this, "automation", run_store());
    top->addWidget(undo->make_button());
    // The bottom row is full at small window sizes; the run controls sit together here.
    preview_button_ = new QPushButton(QStringLiteral("Preview next pass"), this);
    preview_button_->setObjectName(QStringLiteral("previewPassButton"));
    top->addWidget(preview_button_);
    connect(preview_button_, &QPushButton::clicked, this, &AutomationPage::_preview_next_pass);
    top->addStretch(1);
    top->addWidget(make_return_button());
    layout->addLayout(top);
    layout->addWidget(undo->make_status_line());

    auto* columns = new QHBoxLayout();
    columns->setSpacing(10);
    layout->addLayout(columns, 1);
    columns->addLayout(build_folder_column(), 1);
    columns->addLayout(build_rules_column(std::move(activity)), 3);

    // No folder is selected yet, so the settings controls start out cleared and disabled.
    _update_settings_ui(std::nullopt);
    // Set last, because follow_model works on widgets that the two columns have just created.
    folders_->set_observer([this](automation::FolderList::Change change) { follow_model(change); });
}

// The watched folders: the search, the list, and the buttons that add and delete one.
QLayout* AutomationPage::build_folder_column() {
    auto* left = new QVBoxLayout();
    left->setSpacing(5);
    left->addWidget(new QLabel(QStringLiteral("Search:"), this));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("searchEntry"));
    left->addWidget(search_);
    folder_list_ = new QTreeWidget(this);
    folder_list_->setObjectName(QStringLiteral("folderList"));
    folder_list_->setColumnCount(1);
    folder_list_->setHeaderHidden(true);
    folder_list_->setRootIsDecorated(false);
    folder_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    folder_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    folder_list_->setTextElideMode(Qt::ElideMiddle);
    styles::use_dark_table(folder_list_);
    left->addWidget(folder_list_, 1);
    // One above the other: the column is a quarter of the window, and the rules' row needs the rest.
    auto* folder_buttons = new QVBoxLayout();
    auto* add_folder = new QPushButton(QStringLiteral("Add new folder +"), this);
    add_folder->setObjectName(QStringLiteral("addFolderButton"));
    auto* delete_folder = new QPushButton(QStringLiteral("Delete folder"), this);
    delete_folder->setObjectName(QStringLiteral("deleteFolderButton"));
    folder_buttons->addWidget(add_folder);
    folder_buttons->addWidget(delete_folder);
    left->addLayout(folder_buttons);
    connect(search_, &QLineEdit::textChanged, this, &AutomationPage::_filter_folder_list);
    connect(folder_list_, &QTreeWidget::itemSelectionChanged, this, &AutomationPage::_on_folder_select);
    connect(add_folder, &QPushButton::clicked, this, &AutomationPage::_add_folder);
    connect(delete_folder, &QPushButton::clicked, this, &AutomationPage::_delete_folder);
    return left;
}

// The chosen folder's rules, the pass's settings and the activity of the passes.
QLayout* AutomationPage::build_rules_column(std::shared_ptr<automation::ActivityLog> activity) {
    auto* right = new QVBoxLayout();
    right->setSpacing(5);
    // A long folder is cut in the middle rather than past the page's edge.
    title_ = new ElidedLabel(kTitle, this);
    title_->setObjectName(QStringLiteral("rulesTitle"));
    QFont title_font = title_->font();
    title_font.setPointSize(12);
    title_font.setBold(true);
    title_->setFont(title_font);
    right->addWidget(title_);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("rulesArea"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rules_box_ = new QWidget(scroll);
    rules_box_->setObjectName(QStringLiteral("rulesBox"));
    rules_layout_ = new QVBoxLayout(rules_box_);
    rules_layout_->setContentsMargins(5, 5, 5, 5);
    rules_layout_->setSpacing(0);
    placeholder_ = new QLabel(QStringLiteral("Select a folder to see its rules."), rules_box_);
    placeholder_->setObjectName(QStringLiteral("rulesPlaceholder"));
    rules_layout_->addWidget(placeholder_);
    // The stretch keeps the rows at the top. Rule rows go between the placeholder, which is item 0
    // of this layout, and this stretch.
    rules_layout_->addStretch(1);
    scroll->setWidget(rules_box_);
    new RulesAreaHeight(scroll, rules_box_);
    right->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout();
    auto* add_rule = new QPushButton(QStringLiteral("+ Add new rule"), this);
    add_rule->setObjectName(QStringLiteral("addRuleButton"));
    bottom->addWidget(add_rule);
    bottom->addStretch(1);
    bottom->addWidget(new QLabel(QStringLiteral("Check frequency:"), this));
    frequency_box_ = new QComboBox(this);
    frequency_box_->setObjectName(QStringLiteral("frequencySelector"));
    // Items are added in the order of the array, so the box's index is also an index into
    // FREQUENCY_CHOICES. Reading and showing the settings both depend on that.
    for (const auto& choice : automation::FREQUENCY_CHOICES)
        frequency_box_->addItem(QString::fromUtf8(choice.label));
    // With the adjust policy below, the box's width follows this length and not the longest label.
    frequency_box_->setMinimumContentsLength(15);
    frequency_box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bottom->addWidget(frequency_box_);
    bottom->addSpacing(10);
    enabled_box_ = new QCheckBox(QStringLiteral("Automation Enabled"), this);
    enabled_box_->setObjectName(QStringLiteral("enabledCheck"));
    bottom->addWidget(enabled_box_);
    right->addLayout(bottom);
    right->addSpacing(6);
    // Without a log from the caller the list gets an empty one of its own, since the view uses its
    // log unchecked.
    right->addWidget(new ActivityListView(this, activity ? std::move(activity)
                                                         : std::make_shared<automation::ActivityLog>()),
                     1);
    connect(add_rule, &QPushButton::clicked, this, &AutomationPage::_add_new_rule);
    // clicked and activated come from the user only, so showing a record never counts as a change.
    connect(enabled_box_, &QCheckBox::clicked, this, &AutomationPage::_on_settings_change);
    connect(frequency_box_, &QComboBox::activated, this, &AutomationPage::_on_settings_change);
    return right;
}

AutomationPage::~AutomationPage() {
    // The preview job holds a pointer to this page, so it is stopped before anything else is taken
    // down.
    preview_worker_.stop();
    // An edit made just before the program ends is not lost with the pending save.
    closing_ = true;
    auto_save_.flush();
    // The folder list is shared and may outlive the page, so the observer that points here is
    // removed.
    folders_->set_observer({});
}

void AutomationPage::on_show() {
    // An edit still waiting for its save would otherwise be read over, and then the file
    // read back would be saved in its place.
    auto_save_.flush();
    load_config();
}

void AutomationPage::load_config() {
    folders_->load(); // follow_model shows the list read
}

// A reload invalidates everything on display; another change refreshes the settings controls alone
// and leaves the rule rows standing, so a row being edited is not rebuilt under the user.
void AutomationPage::follow_model(automation::FolderList::Change change) {
    if (change == automation::FolderList::Change::Reloaded) {
        // The rows edited records of the list that was replaced.
        selected_folder_.reset();
        _populate_folder_list();
        show_no_folder();
        return;
    }
    if (!selected_folder_) return;
    const Json* record = folders_->record(*selected_folder_);
    // Stays empty when the record has no settings, which disables the controls.
    std::optional<Json> settings;
    if (record && record->is_object())
        if (const auto it = record->find("settings"); it != record->end()) settings = *it;
    _update_settings_ui(settings);
}

// Returns whether the list was written. A failure leaves the model as it is, so a later save can
// still write the same changes.
bool AutomationPage::write_config(bool tell_user) {
    const auto ec = folders_->save();
    if (const auto kept = folders_->take_kept_aside()) tell_kept_aside(this, folders_->path(), *kept);
    if (!ec) {
        // A success ends the run of failures: three failed saves in a row show one box, and a
        // failure after a good save shows a new one.
        last_save_failed_ = false;
        return true;
    }
    // One box per run of failures; the page keeps the changes and the next save tries again.
    if (tell_user && !last_save_failed_)
        dialogs::warning(
            this, QStringLiteral("Save Failed"),
            QStringLiteral("The automation settings could not be written to %1: %2.\n\nYour changes "
                           "stay on this page and are written with the next save.")
                .arg(QString::fromStdString(folders_->path()), QString::fromStdString(ec.message())));
    last_save_failed_ = true;
    return false;
}

void AutomationPage::save_config() {
    // While the page is being destroyed, a failed write opens no warning box.
    write_config(!closing_);
}

// Used for edits to a rule or the settings, which can follow one another quickly; adding or
// deleting calls save_config directly.
void AutomationPage::_trigger_auto_save() {
    auto_save_.schedule();
}

void AutomationPage::_filter_folder_list(const QString& text) {
    // Lowercased here because the paths are lowercased for the comparison; a capital left in the
    // filter would match nothing.
    _populate_folder_list(text.toLower());
}

// Rebuilds the rows from the model, keeping those whose path contains the filter; an empty filter
// keeps them all. The selected folder is selected again if its row is still there.
void AutomationPage::_populate_folder_list(const QString& filter) {
    QTreeWidgetItem* keep = nullptr;
    {
        // Clearing and selecting again would otherwise signal a selection change and rebuild the
        // rule rows while the list is half filled.
        const QSignalBlocker block(folder_list_);
        folder_list_->clear();
        for (const auto& folder : folders_->paths()) {
            const QString path = QString::fromStdString(folder);
            if (!filter.isEmpty() && !path.toLower().contains(filter)) continue;
            auto* item = new QTreeWidgetItem(folder_list_, QStringList{path});
            item->setData(0, kPathRole, path);
            item->setToolTip(0, path);
            if (!keep && selected_folder_ && folder == *selected_folder_) keep = item;
        }
        if (keep) {
            folder_list_->setCurrentItem(keep);
            keep->setSelected(true);
        }
    }
    // The selected folder left the list (deleted or filtered out): nothing is selected any more.
    if (!keep && selected_folder_) show_no_folder();
}

void AutomationPage::_on_folder_select() {
    const auto items = folder_list_->selectedItems();
    // Reached when the user clears the selection; refills of the list block this signal and deal
    // with the selection themselves.
    if (items.isEmpty()) {
        show_no_folder();
        return;
    }
    show_folder(items.first()->data(0, kPathRole).toString().toStdString());
}

void AutomationPage::show_folder(const std::string& path) {
    // Set first, because the rule rows built below are given this path. The argument may be the
    // string inside selected_folder_ itself, as when a folder was added, and assigning it to
    // itself leaves it intact.
    selected_folder_ = path;
    title_->set_full_text(kTitle + QLatin1Char(' ') + QString::fromStdString(path));
    Json* record = folders_->record(path);
    // These pointers lead into the model's own record, so they are used right away and not kept.
    Json* rules = nullptr;
    std::optional<Json> settings;
    if (record && record->is_object()) {
        // Rules that are missing or not an array leave the pointer null.
        if (auto it = record->find("rules"); it != record->end() && it->is_array()) rules = &*it;
        if (auto it = record->find("settings"); it != record->end()) settings = *it;
    }
    _populate_rules_list(rules);
    _update_settings_ui(settings);
}

void AutomationPage::show_no_folder() {
    // With no selection, adding a rule or starting a preview asks for a folder, and a settings
    // change is ignored.
    selected_folder_.reset();
    title_->set_full_text(kTitle);
    _populate_rules_list(nullptr);
    _update_settings_ui(std::nullopt);
}

// Replaces the rule rows with new ones for the given array. Null means there are no rules to show
// and brings up the placeholder; an empty array hides it and gives no rows.
void AutomationPage::_populate_rules_list(Json* rules) {
    // Direct children are enough, as the rows are created with rules_box_ as their parent.
    for (auto* row : rules_box_->findChildren<RuleEditorRow*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A row may be the one whose button asked for this refill, so it goes once its signal has returned.
        row->hide();
        rules_layout_->removeWidget(row);
        // Detached at once, so a second refill before the delayed deletion does not find this row
        // again.
        row->setParent(nullptr);
        row->deleteLater();
    }
    placeholder_->setVisible(rules == nullptr);
    if (!rules) return;
    // Counts the rows shown, while i counts the records. For an object, a string and an object,
    // the rows get record indices 0 and 2 but layout positions 1 and 2.
    int at = 0;
    for (std::size_t i = 0; i < rules->size(); ++i) {
        const Json& rule = (*rules)[i];
        if (!rule.is_object()) continue; // kept in the file as it is, but there is nothing to edit
        auto* row = new RuleEditorRow(rules_box_, automation::Rule(rule), i,
                                      selected_folder_.value_or(std::string()));
        // An edited row writes its whole rule back at its record index. The path is read when the
        // signal arrives; choosing another folder replaces the rows, so the two belong together.
        connect(row, &RuleEditorRow::changed, this, [this, row] {
            if (selected_folder_) folders_->set_rule(*selected_folder_, row->index(), row->rule());
            _trigger_auto_save();
        });
        connect(row, &RuleEditorRow::delete_requested, this, &AutomationPage::delete_rule_row);
        // The 1 skips the placeholder, which keeps its place in the layout even when hidden.
        rules_layout_->insertWidget(1 + at++, row);
    }
}

// Shows a folder's settings. Missing, non-object or empty settings clear both controls and disable
// them, and index -1 leaves the frequency blank.
void AutomationPage::_update_settings_ui(const std::optional<Json>& settings) {
    const QSignalBlocker block_check(enabled_box_), block_frequency(frequency_box_);
    if (!settings || !settings->is_object() || settings->empty()) {
        enabled_box_->setChecked(false);
        frequency_box_->setCurrentIndex(-1);
        enabled_box_->setEnabled(false);
        frequency_box_->setEnabled(false);
        return;
    }
    enabled_box_->setChecked(automation::folder_enabled(*settings));
    // Stands in when the settings have no frequency.
    double minutes = automation::SHOWN_FREQUENCY_MINUTES;
    bool known = true;
    if (const auto it = settings->find("frequency"); it != settings->end()) {
        if (it->is_number())
            minutes = it->get<double>();
        else
            known = false;
    }
    int index = -1;
    int shown = -1;
    for (int i = 0; i < static_cast<int>(std::size(automation::FREQUENCY_CHOICES)); ++i) {
        if (known && automation::FREQUENCY_CHOICES[i].minutes == minutes) index = i;
        if (automation::FREQUENCY_CHOICES[i].minutes == automation::SHOWN_FREQUENCY_MINUTES) shown = i;
    }
    // A frequency that is not a number, or that equals no choice exactly, is shown as the default
    // choice. If no choice were 7 minutes, a stored 7 would appear that way; showing it does not
    // change the record.
    frequency_box_->setCurrentIndex(index >= 0 ? index : shown);
    enabled_box_->setEnabled(true);
    frequency_box_->setEnabled(true);
}

void AutomationPage::_on_settings_change() {
    if (!selected_folder_) return;
    const int index = frequency_box_->currentIndex();
    // An index of -1 means nothing is chosen and would read in front of the array.
    const double minutes =
        index >= 0 ? automation::FREQUENCY_CHOICES[index].minutes : automation::SHOWN_FREQUENCY_MINUTES;
    // Both controls are passed together whichever one changed, and a save is scheduled when
    // set_settings returns true.
    if (folders_->set_settings(*selected_folder_, enabled_box_->isChecked(), minutes)) _trigger_auto_save();
}

void AutomationPage::_add_folder() {
    const auto chosen = dialogs::choose_folder(this, QStringLiteral("Select a Folder to Automate"));
    if (!chosen) return;
    // False means the folder is already listed; the model is the judge of that, and the page then
    // stays as it was.
    if (!folders_->add_folder(chosen->toStdString())) {
        dialogs::warning(this, QStringLiteral("Duplicate"),
                         QStringLiteral("This folder is already in the automation list."));
        return;
    }
    // Filled without a filter, so the new folder shows whatever the search holds.
    _populate_folder_list();
    // The list may have moved in memory; the rows of the folder on display are rebuilt on the new place.
    if (selected_folder_) show_folder(*selected_folder_);
    save_config();
}

void AutomationPage::_delete_folder() {
    const auto items = folder_list_->selectedItems();
    if (items.isEmpty()) {
        dialogs::warning(this, QStringLiteral("No Selection"),
                         QStringLiteral("Please select a folder to delete."));
        return;
    }
    // Copied out of the row, which is deleted when the list is filled again below.
    const QString folder_path = items.first()->data(0, kPathRole).toString();
    const QString question =
        QStringLiteral("Are you sure you want to stop automating '%1'?\n\n(This will NOT delete "
                       "the actual folder on your disk, only the rules for it).")
            .arg(folder_path);
    if (!dialogs::ask_yes_no(this, QStringLiteral("Confirm Delete"), question)) return;
    folders_->remove_folder(folder_path.toStdString());
    save_config();
    // Reset before the refill, so the list does not look for the deleted folder's row or clear the
    // page a second time.
    selected_folder_.reset();
    _populate_folder_list();
    show_no_folder();
}

void AutomationPage::_add_new_rule() {
    if (!selected_folder_) {
        dialogs::warning(this, QStringLiteral("No Folder Selected"),
                         QStringLiteral("Please select a folder from the list first."));
        return;
    }
    if (!folders_->add_rule(*selected_folder_)) return;
    // Read again from the model after the addition, so the rows match the array as it now stands,
    // with the new rule among them.
    _populate_rules_list(folders_->rules(*selected_folder_));
    save_config();
}

// What the folder's next pass would do with its files as they are now; nothing is changed. It is
// worked out on a worker, with progress and Cancel: a large folder takes a while to list and match.
void AutomationPage::_preview_next_pass() {
    // One preview at a time; the flag stays set until show_preview receives the outcome.
    if (previewing_) return;
    if (!selected_folder_) {
        dialogs::warning(this, QStringLiteral("No Folder Selected"),
                         QStringLiteral("Please select a folder from the list first."));
        return;
    }
    const Json* rules = folders_->rules(*selected_folder_);
    // A folder without settings is treated as having an empty object, from which unchanged_time
    // takes its value.
    Json folder_settings = Json::object();
    if (const Json* record = folders_->record(*selected_folder_); record && record->is_object())
        if (const auto it = record->find("settings"); it != record->end()) folder_settings = *it;
    const auto unchanged = common::unchanged_time(folder_settings);
    previewing_ = true;
    preview_button_->setEnabled(false);
    // The worker has copies: the rules may be edited on the page meanwhile.
    preview_worker_.start(
        QStringLiteral("Preview next pass"), QStringLiteral("Listing the folder..."),
        [this, folder = *selected_folder_, rules = rules ? *rules : Json::array(), hook = preview_file_hook_,
         unchanged](PageWorker::Job& job) {
            automation::PassPlanOptions options;
            // Cancel reaches the planning through this token.
            options.stop = job.stop_token();
            options.unchanged = unchanged;
            // Capturing by reference is enough, since plan_pass is called inside this same job,
            // while the hook and job still exist.
            options.progress = [&](std::size_t done, std::size_t total) {
                if (hook) hook(done, total);
                job.report_paced(done, total, [&] {
                    return QStringLiteral("Looking at the files: %1 of %2").arg(done).arg(total);
                });
            };
            // The pointer itself is set in every case; the optional inside stays empty when
            // planning fails or is cancelled. Sharing it lets the plan travel with the posted call
            // without being copied.
            auto plan = std::make_shared<std::optional<runs::RunPlan>>();
            QString failure;
            try {
                *plan = automation::plan_pass(folder, rules, options);
            } catch (const std::exception& e) {
                // The exception becomes text here, because the message box has to be opened on the
                // GUI thread.
                failure = QString::fromUtf8(e.what());
            }
            job.post([this, folder, plan, failure] { show_preview(folder, plan, failure); });
        });
}

void AutomationPage::show_preview(const std::string& folder,
                                  std::shared_ptr<std::optional<runs::RunPlan>> plan,
                                  const QString& failure) {
    // The progress window, flag and button are put back before the early returns, so a failed or
    // cancelled preview can be started again.
    preview_worker_.close_progress();
    previewing_ = false;
    preview_button_->setEnabled(true);
    if (closing_) return;
    if (!failure.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Preview next pass"),
                         QStringLiteral("The folder cannot be read: %1").arg(failure));
        return;
    }
    // Cancelled: the user asked for nothing more.
    if (!*plan) return;
    show_plan(this, QStringLiteral("Preview next pass"), **plan, QString(), QString::fromStdString(folder));
}

void AutomationPage::delete_rule_row(const Json& rule) {
    if (!selected_folder_) return;
    // The row asking goes with the refill, so the record it holds is copied first.
    const Json copy = rule;
    folders_->remove_rule(*selected_folder_, copy);
    // Deleting rule 1 of 0, 1 and 2 turns record 2 into record 1. The refill gives the remaining
    // rows their new indices; with the old ones, the next edit would be written to the wrong
    // place.
    if (Json* rules = folders_->rules(*selected_folder_)) {
        _populate_rules_list(rules);
        save_config();
    }
}

} // namespace tessaly
