/*
 * Shows the tracked files beside the settings, event history and versions of the chosen one, and
 * switches the monitoring service. The records live in the monitor, whose loop runs on another
 * thread, so this code reaches them through callbacks given to with_files() and change_and_save()
 * and fills the detail widgets from copies. selected_file_path_ joins the two halves: a click in
 * the table sets it, the details are read from its record, and edits go back under its key. A
 * history event from the loop crosses to the GUI thread first and refreshes the details if it
 * concerns the chosen file.
 */
#include "main/vips/VIPsPage.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "back_function/common/paths.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/post_to_gui.hpp"
#include "main/shell/Styles.hpp"
#include "main/vips/VersionsPanel.hpp"
#include "main/shell/settings_notice.hpp"

namespace tessaly {

namespace {

// Column 0 carries the full path under this role, so a selected row is traced to its record
// without relying on the displayed text.
constexpr int PATH_ROLE = Qt::UserRole;

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The file's name without its folder, as the table and the questions show it.
QString name_of(const QString& path) {
    // The path goes through std::filesystem, so the platform's own separator rules decide which
    // part is the last one.
    return from_utf8(common::to_utf8(common::to_path(path.toStdString()).filename()));
}

QFont sans(int size, bool bold) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(size);
    font.setBold(bold);
    return font;
}

} // namespace

// Delegates with default options; through the next constructor the page becomes the first owner of
// a new monitor.
VIPsPage::VIPsPage(QWidget* parent, App* controller) : VIPsPage(parent, controller, vips::MonitorOptions{}) {}

VIPsPage::VIPsPage(QWidget* parent, App* controller, vips::MonitorOptions options)
    : VIPsPage(parent, controller, std::make_shared<vips::Monitor>(std::move(options))) {}

// The other constructors end here. monitor_ must be set before _build(), which hands a reference
// to it to the versions panel, and the listener is in place before load_config(), which may start
// the loop.
VIPsPage::VIPsPage(QWidget* parent, App* controller, std::shared_ptr<vips::Monitor> monitor)
    : Page(parent, controller), monitor_(std::move(monitor)) {
    _build();
    // The loop runs on its own thread; the refill of the history list is the GUI thread's work.
    monitor_->set_history_listener([this](const std::string& path) {
        // The path is converted and captured by value, because the loop's string need not outlive
        // this call while the posted step runs later.
        post_to_gui(this, [this, p = from_utf8(path)] { _on_history_changed(p); });
    });
    load_config();
}

VIPsPage::~VIPsPage() {
    // The loop must not report to widgets that go away; a monitor this page alone holds ends here.
    monitor_->set_history_listener({});
    monitor_.reset();
}

void VIPsPage::_build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(8);

    auto* top = new QHBoxLayout();
    auto* heading = new QLabel(QStringLiteral("Tracked items"), this);
    heading->setFont(sans(14, true));
    top->addWidget(heading);
    count_label_ = new QLabel(QStringLiteral("(0)"), this);
    count_label_->setObjectName(QStringLiteral("countLabel"));
    top->addWidget(count_label_);
    auto* track_button = new QPushButton(QStringLiteral("+ Track"), this);
    track_button->setObjectName(QStringLiteral("trackButton"));
    connect(track_button, &QPushButton::clicked, this, &VIPsPage::_add_file);
    top->addWidget(track_button);
    delete_button_ = new QPushButton(QStringLiteral("Delete"), this);
    delete_button_->setObjectName(QStringLiteral("deleteButton"));
    connect(delete_button_, &QPushButton::clicked, this, &VIPsPage::_delete_file);
    top->addWidget(delete_button_);
    top->addStretch(1);
    service_button_ = new QPushButton(QStringLiteral("Start Service"), this);
    service_button_->setObjectName(QStringLiteral("serviceButton"));
    styles::use_red_button(service_button_);
    connect(service_button_, &QPushButton::clicked, this, &VIPsPage::_toggle_monitoring);
    top->addWidget(service_button_);
    top->addWidget(make_return_button());
    root->addLayout(top);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    root->addWidget(splitter, 1);

    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    auto* search_row = new QHBoxLayout();
    search_row->addWidget(new QLabel(QStringLiteral("Search:"), left));
    search_edit_ = new QLineEdit(left);
    search_edit_->setObjectName(QStringLiteral("searchEdit"));
    connect(search_edit_, &QLineEdit::textChanged, this, &VIPsPage::_filter_files);
    search_row->addWidget(search_edit_, 1);
    left_layout->addLayout(search_row);

    tree_ = new QTreeWidget(left);
    tree_->setObjectName(QStringLiteral("filesTree"));
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Full Path")});
    tree_->setRootIsDecorated(false);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* header = tree_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(100);
    header->resizeSection(0, 200);
    header->resizeSection(1, 1000);
    // The header's minimum of 100 holds for both columns; this keeps the path column at 200 or
    // more. A drag to 150 is set back to 200, which raises the signal once more, but 200 is not
    // below the limit, so the handler does not go on calling itself.
    connect(header, &QHeaderView::sectionResized, this, [header](int index, int, int size) {
        if (index == 1 && size < 200) header->resizeSection(1, 200);
    });
    styles::use_dark_table(tree_);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &VIPsPage::_on_file_select);
    left_layout->addWidget(tree_, 1);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(10, 0, 0, 0);
    title_label_ = new QLabel(QStringLiteral("Select a file..."), right);
    title_label_->setObjectName(QStringLiteral("selectedTitle"));
    title_label_->setFont(sans(12, true));
    right_layout->addWidget(title_label_);

    auto* settings = new QGroupBox(QStringLiteral("Tracking settings"), right);
    settings->setObjectName(QStringLiteral("trackingSettings"));
    auto* grid = new QGridLayout(settings);
    enable_check_ = new QCheckBox(QStringLiteral("Enable Monitoring"), settings);
    enable_check_->setObjectName(QStringLiteral("enableCheck"));
    grid->addWidget(enable_check_, 0, 0, 1, 3);
    backups_check_ = new QCheckBox(QStringLiteral("Backups Enabled"), settings);
    backups_check_->setObjectName(QStringLiteral("backupsCheck"));
    grid->addWidget(backups_check_, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Check every:"), settings), 2, 0);
    frequency_combo_ = new QComboBox(settings);
    frequency_combo_->setObjectName(QStringLiteral("frequencyCombo"));
    // The entry's text is also the value stored as "frequency" and searched for in
    // _show_details(). If a text changes, records that hold the old one are shown with the default
    // frequency.
    for (const auto& choice : vips::frequency_map)
        frequency_combo_->addItem(
            QString::fromLatin1(choice.text.data(), static_cast<qsizetype>(choice.text.size())));
    frequency_combo_->setCurrentText(QString::fromLatin1(vips::DEFAULT_FREQUENCY.data()));
    frequency_combo_->setMinimumContentsLength(15);
    frequency_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    grid->addWidget(frequency_combo_, 2, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Backup dest:"), settings), 3, 0);
    dest_edit_ = new QLineEdit(settings);
    dest_edit_->setObjectName(QStringLiteral("destEdit"));
    grid->addWidget(dest_edit_, 3, 1);
    browse_button_ = new QPushButton(QStringLiteral("..."), settings);
    browse_button_->setObjectName(QStringLiteral("browseButton"));
    // Measured from the button's font rather than fixed, so the dots still fit with a larger font:
    // the width of three capital M plus 12 pixels.
    browse_button_->setFixedWidth(
        QFontMetrics(browse_button_->font()).horizontalAdvance(QStringLiteral("MMM")) + 12);
    grid->addWidget(browse_button_, 3, 2);
    grid->setColumnStretch(1, 1);
    right_layout->addWidget(settings);

    // clicked and activated fire on the user's action but not on setChecked() or
    // setCurrentIndex(). Filling the widgets in _show_details() therefore writes nothing back;
    // with toggled or currentIndexChanged, choosing a file would save half-filled settings over
    // its record.
    connect(enable_check_, &QCheckBox::clicked, this, &VIPsPage::_save_current_settings);
    connect(backups_check_, &QCheckBox::clicked, this, &VIPsPage::_save_current_settings);
    connect(frequency_combo_, &QComboBox::activated, this, &VIPsPage::_save_current_settings);
    connect(browse_button_, &QPushButton::clicked, this, &VIPsPage::_browse_dest);

    right_layout->addSpacing(6);
    // The history and the versions share the space below the settings, one shown at a time.
    details_tabs_ = new QTabWidget(right);
    details_tabs_->setObjectName(QStringLiteral("detailsTabs"));
    history_list_ = new QListWidget(details_tabs_);
    history_list_->setObjectName(QStringLiteral("historyList"));
    history_list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    history_list_->setFrameShape(QFrame::NoFrame);
    history_list_->setWordWrap(true);
    details_tabs_->addTab(history_list_, QStringLiteral("Event history"));
    versions_ = new VersionsPanel(details_tabs_, *monitor_, run_store());
    versions_->setObjectName(QStringLiteral("versionsPanel"));
    details_tabs_->addTab(versions_, QStringLiteral("Versions"));
    // Restores, checks and undone runs change the history from inside the panel; they take the
    // same way to the history list as events from the loop.
    connect(versions_, &VersionsPanel::history_changed, this, &VIPsPage::_on_history_changed);
    right_layout->addWidget(details_tabs_, 1);

    // Both halves already have the splitter as parent; adding them in this order fixes the table
    // on the left.
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({500, 480});

    // Nothing is chosen yet. _show_details() enables both buttons and _clear_details() disables
    // them again.
    delete_button_->setEnabled(false);
    browse_button_->setEnabled(false);
}

void VIPsPage::on_show() {
    load_config();
}

// Runs when the page is built and again each time it is shown, so it must cope with a service that
// is already running and with a chosen file whose record has gone from the list. In that case the
// choice is dropped and the details are emptied; otherwise they are filled again from the record
// just loaded.
void VIPsPage::load_config() {
    const bool wanted = monitor_->load();
    _refresh_tree();
    if (selected_file_path_) {
        const std::string path = selected_file_path_->toStdString();
        if (monitor_->with_files([&](vips::Json& files) { return files.contains(path); }))
            _show_details(*selected_file_path_);
        else {
            selected_file_path_.reset();
            _clear_details();
        }
    }
    // Loading may switch the service on, never off. The file already says it runs, so nothing is saved.
    if (wanted && !monitor_->active()) monitor_->start();
    _update_service_button();
}

bool VIPsPage::save_config() {
    const bool saved = monitor_->save();
    _after_save(saved);
    return saved;
}

// Comes after a save and outside the callbacks that change the records, so that no message is
// shown while the loop waits for them. One save can lead to both messages: an unreadable file was
// kept aside, and the new one could not be written.
void VIPsPage::_after_save(bool saved) {
    if (const auto kept = monitor_->take_kept_aside()) tell_kept_aside(this, vips::CONFIG_FILE, *kept);
    if (!saved)
        dialogs::error(this, QStringLiteral("VIPs"),
                       QStringLiteral("Could not write %1; the change lasts only until Tessaly ends.")
                           .arg(QString::fromLatin1(vips::CONFIG_FILE)));
}

// Expects the search text in lower case, since just the file's name is lowered here: "rep" finds
// "Report.txt", while "Rep" would find nothing. The folder is not searched, and the label counts
// the rows shown, not the records.
void VIPsPage::_refresh_tree(const QString& search) {
    // Clearing the table and selecting the row again would otherwise run _on_file_select() in the
    // middle of the refill. With signals blocked, a chosen file that the search hides keeps its
    // details on the right and is marked again once a later refill includes it.
    const QSignalBlocker block(tree_);
    tree_->clear();
    QTreeWidgetItem* reselect = nullptr;
    int count = 0;
    monitor_->with_files([&](vips::Json& files) {
        for (const auto& [key, record] : files.items()) {
            const QString path = from_utf8(key);
            const QString name = name_of(path);
            if (!name.toLower().contains(search)) continue;
            auto* item = new QTreeWidgetItem(tree_, {name, path});
            item->setData(0, PATH_ROLE, path);
            if (selected_file_path_ && *selected_file_path_ == path) reselect = item;
            ++count;
        }
    });
    if (reselect) reselect->setSelected(true);
    count_label_->setText(QStringLiteral("(%1)").arg(count));
}

void VIPsPage::_filter_files() {
    _refresh_tree(search_edit_->text().toLower());
}

void VIPsPage::_add_file() {
    const auto chosen = dialogs::choose_file(this, QStringLiteral("Select a file to track"));
    if (!chosen || chosen->isEmpty()) return;
    const std::string path = chosen->toStdString();
    bool added = false;
    // The test and the insertion happen in one callback, so nothing can add the same path between
    // them. A path that is already tracked keeps its record with settings and history.
    bool saved = monitor_->change_and_save([&](vips::Json& files) {
        if (files.contains(path)) return;
        files[path] = vips::new_record(path);
        added = true;
    });
    if (!added) return; // already tracked
    _after_save(saved);
    _refresh_tree();
}

void VIPsPage::_delete_file() {
    if (!selected_file_path_) return;
    // A copy, because selected_file_path_ is reset below while the path is still needed for the
    // question and the key.
    const QString path = *selected_file_path_;
    if (!dialogs::ask_yes_no(this, QStringLiteral("Delete"),
                             QStringLiteral("Stop tracking '%1'?").arg(name_of(path))))
        return;
    const std::string key = path.toStdString();
    const bool saved = monitor_->change_and_save([&](vips::Json& files) { files.erase(key); });
    // Reset before the table is refilled, so that _refresh_tree() looks for no row to select and
    // the cleared widgets belong to no file.
    selected_file_path_.reset();
    _after_save(saved);
    _refresh_tree();
    _clear_details();
}

void VIPsPage::_on_file_select() {
    const auto selected = tree_->selectedItems();
    // An empty selection leaves the last chosen file in place, together with its details.
    if (selected.isEmpty()) return;
    selected_file_path_ = selected.first()->data(0, PATH_ROLE).toString();
    _show_details(*selected_file_path_);
}

void VIPsPage::_show_details(const QString& path) {
    const std::string key = path.toStdString();
    // The record is copied out under the monitor's protection, and the widgets are filled from the
    // copy. A path without a record yields an empty object, so the defaults below apply: both
    // boxes ticked, the default frequency and no history.
    const vips::Json record = monitor_->with_files([&](vips::Json& files) {
        const auto it = files.find(key);
        return it != files.end() ? *it : vips::Json::object();
    });
    title_label_->setText(name_of(path));
    enable_check_->setChecked(vips::record_flag(record, "enabled", true));
    backups_check_->setChecked(vips::record_flag(record, "backups", true));
    const QString frequency = from_utf8(vips::record_text(record, "frequency", vips::DEFAULT_FREQUENCY));
    const int index = frequency_combo_->findText(frequency);
    // findText() gives -1 for a frequency that is not among the choices, and that index would
    // leave the box blank; the default entry is chosen instead.
    frequency_combo_->setCurrentIndex(
        index >= 0 ? index : frequency_combo_->findText(QString::fromLatin1(vips::DEFAULT_FREQUENCY.data())));
    dest_edit_->setText(from_utf8(vips::record_text(record, "destination")));
    // A hand-edited or damaged record may hold something else under "history" or be no object at
    // all; either is shown as an empty list.
    const auto history = record.is_object() ? record.find("history") : record.end();
    _refresh_history_list(history != record.end() && history->is_array() ? *history : vips::Json::array());
    versions_->show_file(path);
    delete_button_->setEnabled(true);
    browse_button_->setEnabled(true);
}

void VIPsPage::_refresh_history_list(const vips::Json& history) {
    history_list_->clear();
    // Stored newest first; each goes to the top in turn, so the newest ends at the bottom.
    for (const auto& event : history)
        history_list_->insertItem(0, event.is_string() ? from_utf8(event.get<std::string>())
                                                       : from_utf8(event.dump()));
    history_list_->scrollToBottom();
}

void VIPsPage::_browse_dest() {
    if (!selected_file_path_) return;
    const auto folder =
        dialogs::choose_folder(this, QStringLiteral("Select backup folder"), dest_edit_->text());
    if (!folder || folder->isEmpty()) return;
    // Setting the text saves nothing by itself, hence the explicit call that follows. A cancelled
    // dialog has returned before this point and leaves the destination as it was.
    dest_edit_->setText(*folder);
    _save_current_settings();
}

void VIPsPage::_save_current_settings() {
    if (!selected_file_path_) return;
    const std::string key = selected_file_path_->toStdString();
    const bool enabled = enable_check_->isChecked();
    const bool backups = backups_check_->isChecked();
    const std::string frequency = frequency_combo_->currentText().toStdString();
    const std::string destination = dest_edit_->text().toStdString();
    bool found = false;
    // Sets four keys and leaves the rest of the record alone, the history among them. A record
    // that is no object is replaced first, since named keys can be set on an object only. If the
    // path is no longer tracked, nothing is created and the result of the save is not reported.
    const bool saved = monitor_->change_and_save([&](vips::Json& files) {
        const auto it = files.find(key);
        if (it == files.end()) return;
        found = true;
        if (!it->is_object()) *it = vips::Json::object();
        (*it)["enabled"] = enabled;
        (*it)["frequency"] = frequency;
        (*it)["backups"] = backups;
        (*it)["destination"] = destination;
    });
    if (found) _after_save(saved);
}

// Both callers reset selected_file_path_ first. Unticking the box here raises no clicked signal,
// so no record is changed by it.
void VIPsPage::_clear_details() {
    title_label_->setText(QStringLiteral("Select a file..."));
    dest_edit_->clear();
    history_list_->clear();
    versions_->show_file(std::nullopt);
    enable_check_->setChecked(false);
    delete_button_->setEnabled(false);
    browse_button_->setEnabled(false);
}

void VIPsPage::_toggle_monitoring() {
    if (monitor_->active())
        monitor_->stop();
    else
        monitor_->start();
    _update_service_button();
    // Saved after the switch, so that the file holds the new state; load_config() reads it at the
    // next start and resumes the service or leaves it off.
    save_config();
}

void VIPsPage::_update_service_button() {
    service_button_->setText(monitor_->active() ? QStringLiteral("Stop Service")
                                                : QStringLiteral("Start Service"));
}

void VIPsPage::_on_history_changed(const QString& path) {
    // Events of other files need no work here: their history is read from the record when they are
    // chosen.
    if (!selected_file_path_ || *selected_file_path_ != path) return;
    const std::string key = path.toStdString();
    const vips::Json history = monitor_->with_files([&](vips::Json& files) {
        const auto it = files.find(key);
        if (it == files.end() || !it->is_object()) return vips::Json::array();
        const auto h = it->find("history");
        return h != it->end() && h->is_array() ? *h : vips::Json::array();
    });
    _refresh_history_list(history);
    // A new backup is a new version.
    versions_->refresh();
}

} // namespace tessaly
