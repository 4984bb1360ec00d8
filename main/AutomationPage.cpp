/*
 * Edits the automation rules held in automation_config, a JSON array whose entries are pairs of a
 * folder path and a record with settings and rules. Showing the page reads the array from
 * config_file; choosing a folder finds its record and fills the rule rows and settings controls
 * from it. Small edits start a timer that saves later, while adding or deleting a folder or rule
 * saves at once, and each save writes the whole array. The rows are given pointers into that
 * array, so code that adds, removes or replaces elements has to rebuild them.
 */
#include "main/AutomationPage.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/profiles.hpp"
#include "main/Dialogs.hpp"
#include "main/RuleEditorRow.hpp"
#include "main/Styles.hpp"

namespace tessaly {
using config::Json;

namespace {

const QString kTitle = QStringLiteral("AUTOMATION RULES FOR:");
constexpr int kPathRole = Qt::UserRole;

// Qt style sheets write the :: of a namespace as --, hence the first selector. Those with # match
// object names, such as rulesArea set in the constructor, so a renamed widget loses its style.
QString page_style() {
    return QStringLiteral(R"(
tessaly--AutomationPage { background-color: %1; }
QLabel { color: white; background: transparent; }
QLineEdit { background-color: #3C3F41; color: white; border: 1px solid #555555; padding: 3px; }
QLineEdit:focus { border: 1px solid #FFFFFF; }
QComboBox { background-color: #3C3F41; color: white; border: 1px solid #555555; padding: 3px 6px; }
QComboBox:disabled { color: #8A8A8A; border: 1px solid #444444; }
QComboBox QAbstractItemView {
    background-color: #2B2B2B; color: white; selection-background-color: #1E5F8A; border: 1px solid #3C3F41;
}
QCheckBox { color: white; background: transparent; }
QCheckBox:disabled { color: #8A8A8A; }
QScrollArea#rulesArea { background-color: #333638; border: 1px solid #3C3F41; }
QWidget#rulesBox { background-color: #333638; }
QWidget#detailsArea { background: transparent; }
QComboBox#criterionSelector, QComboBox#operationSelector, QComboBox#actionSelector { padding: 3px 4px; }
QPushButton#deleteRuleButton, QPushButton#browseButton { padding: 4px 8px; }
)")
        .arg(bg_c);
}

// Whole minutes are stored as whole numbers, as the file has always held them.
Json minutes_json(double minutes) {
    // 180.0 is stored as 180, while 0.25 has a fraction and stays 0.25.
    if (std::floor(minutes) == minutes) return Json(static_cast<std::int64_t>(minutes));
    return Json(minutes);
}

// Elements that fail this test are skipped by the page but stay in the array and are saved again
// unchanged. The second element may still be of any type, so the methods that use it check for an
// object first.
bool is_entry(const Json& entry) {
    return entry.is_array() && entry.size() >= 2 && entry[0].is_string();
}

} // namespace

// The order of frequency_map is also the order of the combo box, so an index in one is an index in
// the other; the fallback index 3 in _update_settings_ui relies on it as well.
AutomationPage::AutomationPage(QWidget* parent, App* controller)
    : Page(parent, controller),
      frequency_map{{QStringLiteral("Every 15 seconds"), 0.25}, {QStringLiteral("Every 10 mins"), 10},
                    {QStringLiteral("Every 30 mins"), 30},      {QStringLiteral("Every 1 hour"), 60},
                    {QStringLiteral("Every 3 hours"), 180},     {QStringLiteral("Every 6 hours"), 360},
                    {QStringLiteral("Every 12 hours"), 720},    {QStringLiteral("Every 1 day"), 1440}} {
    setStyleSheet(page_style());
    after_id_autosave = new QTimer(this);
    after_id_autosave->setSingleShot(true);
    after_id_autosave->setInterval(1500);
    connect(after_id_autosave, &QTimer::timeout, this, &AutomationPage::save_config);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout();
    top->addStretch(1);
    top->addWidget(make_return_button());
    layout->addLayout(top);

    auto* columns = new QHBoxLayout();
    columns->setSpacing(10);
    layout->addLayout(columns, 1);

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
    auto* folder_buttons = new QHBoxLayout();
    auto* add_folder = new QPushButton(QStringLiteral("Add new folder +"), this);
    add_folder->setObjectName(QStringLiteral("addFolderButton"));
    auto* delete_folder = new QPushButton(QStringLiteral("Delete folder"), this);
    delete_folder->setObjectName(QStringLiteral("deleteFolderButton"));
    folder_buttons->addWidget(add_folder, 1);
    folder_buttons->addWidget(delete_folder, 1);
    left->addLayout(folder_buttons);
    columns->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    right->setSpacing(5);
    title_ = new QLabel(kTitle, this);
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
    placeholder_->setStyleSheet(QStringLiteral("QLabel { color: #A0A0A0; }"));
    rules_layout_->addWidget(placeholder_);
    rules_layout_->addStretch(1);
    scroll->setWidget(rules_box_);
    right->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout();
    auto* add_rule = new QPushButton(QStringLiteral("+ Add new rule"), this);
    add_rule->setObjectName(QStringLiteral("addRuleButton"));
    bottom->addWidget(add_rule);
    bottom->addStretch(1);
    bottom->addWidget(new QLabel(QStringLiteral("Check frequency:"), this));
    frequency_ = new QComboBox(this);
    frequency_->setObjectName(QStringLiteral("frequencySelector"));
    for (const auto& [label, minutes] : frequency_map)
        frequency_->addItem(label);
    frequency_->setMinimumContentsLength(15);
    frequency_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bottom->addWidget(frequency_);
    bottom->addSpacing(10);
    enabled_ = new QCheckBox(QStringLiteral("Automation Enabled"), this);
    enabled_->setObjectName(QStringLiteral("enabledCheck"));
    bottom->addWidget(enabled_);
    right->addLayout(bottom);
    columns->addLayout(right, 3);

    connect(search_, &QLineEdit::textChanged, this, &AutomationPage::_filter_folder_list);
    connect(folder_list_, &QTreeWidget::itemSelectionChanged, this, &AutomationPage::_on_folder_select);
    connect(add_folder, &QPushButton::clicked, this, &AutomationPage::_add_folder);
    connect(delete_folder, &QPushButton::clicked, this, &AutomationPage::_delete_folder);
    connect(add_rule, &QPushButton::clicked, this, &AutomationPage::_add_new_rule);
    // clicked and activated come from the user only, so showing a record never counts as a change.
    connect(enabled_, &QCheckBox::clicked, this, &AutomationPage::_on_settings_change);
    connect(frequency_, &QComboBox::activated, this, &AutomationPage::_on_settings_change);

    _update_settings_ui(std::nullopt);
}

AutomationPage::~AutomationPage() {
    // An edit made just before the program ends is not lost with the pending save.
    if (after_id_autosave->isActive()) {
        after_id_autosave->stop();
        // False, so that no warning box opens over a page that is being destroyed.
        write_config(false);
    }
}

void AutomationPage::on_show() {
    load_config();
}

// Anything but an array is replaced by an empty one, so the other methods can loop over it. The
// selection is dropped because the rows still point into the array just replaced; show_no_folder
// removes them.
void AutomationPage::load_config() {
    Json data = config::reading_profs(false, config_file);
    automation_config = data.is_array() ? std::move(data) : Json::array();
    selected_folder.reset();
    _populate_folder_list();
    show_no_folder();
}

// Returns whether the file was written. Three failures in a row open one box; a success in between
// clears last_save_failed_, so the next failure opens another.
bool AutomationPage::write_config(bool tell_user) {
    const auto ec = config::write_json_file(common::to_path(config_file), automation_config, 1);
    if (!ec) {
        common::print_line("Automation config saved.");
        last_save_failed_ = false;
        return true;
    }
    common::print_line("Automation config could not be saved: " + ec.message());
    // One box per run of failures; the page keeps the changes and the next save tries again.
    if (tell_user && !last_save_failed_)
        dialogs::warning(
            this, QStringLiteral("Save Failed"),
            QStringLiteral("The automation settings could not be written to %1: %2.\n\nYour changes "
                           "stay on this page and are written with the next save.")
                .arg(QString::fromStdString(config_file), QString::fromStdString(ec.message())));
    last_save_failed_ = true;
    return false;
}

void AutomationPage::save_config() {
    write_config(true);
}

void AutomationPage::_trigger_auto_save() {
    // Starting a running timer restarts it: edits at 0, 1 and 2 seconds lead to one save at 3.5
    // seconds.
    after_id_autosave->start();
}

// The comparison is exact and the first match wins. The pointer leads into automation_config and
// is good only until elements are added or removed or the array is replaced; null means no such
// folder.
Json* AutomationPage::find_record(const std::string& path) {
    if (!automation_config.is_array()) return nullptr;
    for (auto& entry : automation_config)
        if (is_entry(entry) && entry[0].get_ref<const std::string&>() == path) return &entry[1];
    return nullptr;
}

void AutomationPage::_filter_folder_list(const QString& text) {
    _populate_folder_list(text.toLower());
}

// The filter has to be lower case already, since only the path is lowered here: "doc" keeps
// /home/Docs. An empty filter keeps every valid entry.
void AutomationPage::_populate_folder_list(const QString& filter) {
    QTreeWidgetItem* keep = nullptr;
    {
        // clear() would otherwise signal an empty selection, and _on_folder_select would reset
        // selected_folder before the loop could look for it.
        const QSignalBlocker block(folder_list_);
        folder_list_->clear();
        for (const auto& entry : automation_config) {
            if (!is_entry(entry)) continue;
            const QString path = QString::fromStdString(entry[0].get<std::string>());
            if (!filter.isEmpty() && !path.toLower().contains(filter)) continue;
            auto* item = new QTreeWidgetItem(folder_list_, QStringList{path});
            item->setData(0, kPathRole, path);
            item->setToolTip(0, path);
            if (!keep && selected_folder && path.toStdString() == *selected_folder) keep = item;
        }
        if (keep) {
            // Still under the blocker, so the rules on the right are not rebuilt; a caller that
            // has changed the array does that itself.
            folder_list_->setCurrentItem(keep);
            keep->setSelected(true);
        }
    }
    // The selected folder left the list (deleted or filtered out): nothing is selected any more.
    if (!keep && selected_folder) show_no_folder();
}

void AutomationPage::_on_folder_select() {
    const auto items = folder_list_->selectedItems();
    if (items.isEmpty()) {
        show_no_folder();
        return;
    }
    show_folder(items.first()->data(0, kPathRole).toString().toStdString());
}

// A folder without a usable record still gets its title, but with the placeholder and disabled
// controls. The rules stay a pointer because the rows are given addresses within the array, while
// the settings are a copy that is only read.
void AutomationPage::show_folder(const std::string& path) {
    selected_folder = path;
    title_->setText(kTitle + QLatin1Char(' ') + QString::fromStdString(path));
    Json* record = find_record(path);
    Json* rules = nullptr;
    std::optional<Json> settings;
    if (record && record->is_object()) {
        if (auto it = record->find("rules"); it != record->end() && it->is_array()) rules = &*it;
        if (auto it = record->find("settings"); it != record->end()) settings = *it;
    }
    _populate_rules_list(rules);
    _update_settings_ui(settings);
}

void AutomationPage::show_no_folder() {
    selected_folder.reset();
    title_->setText(kTitle);
    _populate_rules_list(nullptr);
    _update_settings_ui(std::nullopt);
}

void AutomationPage::_populate_rules_list(Json* rules) {
    for (auto* row : rules_box_->findChildren<RuleEditorRow*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A row may be the one whose button asked for this refill, so it goes once its signal has returned.
        row->hide();
        rules_layout_->removeWidget(row);
        // Without a parent the row is no longer found by findChildren, so a second refill before
        // the deferred delete does not handle it twice.
        row->setParent(nullptr);
        row->deleteLater();
    }
    // Null means no rules to show and brings up the placeholder; an empty array hides it and
    // leaves the box blank, ready for a first rule.
    placeholder_->setVisible(rules == nullptr);
    if (!rules) return;
    int at = 0;
    for (auto& rule : *rules) {
        if (!rule.is_object()) continue; // kept in the file as it is, but there is nothing to edit
        auto* row = new RuleEditorRow(
            rules_box_, &rule, [this] { _trigger_auto_save(); }, this);
        // Counts only the rows made, so for an object, a string and an object the rows land at 1
        // and 2, after the placeholder and before the stretch.
        rules_layout_->insertWidget(1 + at++, row);
    }
}

void AutomationPage::_update_settings_ui(const std::optional<Json>& settings) {
    const QSignalBlocker block_check(enabled_), block_frequency(frequency_);
    // No settings means nothing to edit: the combo box shows no choice at index -1, and both
    // controls are disabled until a folder with settings is shown.
    if (!settings || !settings->is_object() || settings->empty()) {
        enabled_->setChecked(false);
        frequency_->setCurrentIndex(-1);
        enabled_->setEnabled(false);
        frequency_->setEnabled(false);
        return;
    }
    const auto enabled = settings->find("enabled");
    enabled_->setChecked(enabled != settings->end() && enabled->is_boolean() && enabled->get<bool>());
    double minutes = 60;
    bool known = true;
    if (const auto it = settings->find("frequency"); it != settings->end()) {
        if (it->is_number())
            minutes = it->get<double>();
        else
            known = false;
    }
    // Also the choice for a missing, non-numeric or unlisted frequency: a stored 45 matches no
    // entry and shows as index 3, while the record keeps 45. The exact comparison works because
    // 0.25 and whole minutes have exact double values.
    int index = 3; // "Every 1 hour"
    if (known)
        for (int i = 0; i < static_cast<int>(frequency_map.size()); ++i)
            if (frequency_map[i].second == minutes) index = i;
    frequency_->setCurrentIndex(index);
    enabled_->setEnabled(true);
    frequency_->setEnabled(true);
}

void AutomationPage::_on_settings_change() {
    if (!selected_folder) return;
    Json* record = find_record(*selected_folder);
    if (!record || !record->is_object()) return;
    // Indexing creates a null when the key is missing, which the next line turns into an object,
    // as it does with a value of any other type.
    Json& settings = (*record)["settings"];
    if (!settings.is_object()) settings = Json::object();
    settings["enabled"] = enabled_->isChecked();
    const int index = frequency_->currentIndex();
    settings["frequency"] = minutes_json(index >= 0 ? frequency_map[index].second : 60);
    _trigger_auto_save();
}

void AutomationPage::_add_folder() {
    const auto chosen = dialogs::choose_folder(this, QStringLiteral("Select a Folder to Automate"));
    if (!chosen) return;
    const std::string path = chosen->toStdString();
    if (find_record(path)) {
        dialogs::warning(this, QStringLiteral("Duplicate"),
                         QStringLiteral("This folder is already in the automation list."));
        return;
    }
    Json record = Json::object();
    // The JSON library reads a brace list of pairs that start with a string as an object. It is
    // not empty, so _update_settings_ui enables the controls for it.
    record["settings"] = Json{{"enabled", false}, {"frequency", 60}};
    record["rules"] = Json::array();
    if (!automation_config.is_array()) automation_config = Json::array();
    automation_config.push_back(Json::array({path, std::move(record)}));
    _populate_folder_list();
    // The list may have moved in memory; the rows of the folder on display are rebuilt on the new place.
    if (selected_folder) show_folder(*selected_folder);
    save_config();
}

void AutomationPage::_delete_folder() {
    const auto items = folder_list_->selectedItems();
    if (items.isEmpty()) {
        dialogs::warning(this, QStringLiteral("No Selection"),
                         QStringLiteral("Please select a folder to delete."));
        return;
    }
    const QString folder_path = items.first()->data(0, kPathRole).toString();
    const QString question =
        QStringLiteral("Are you sure you want to stop automating '%1'?\n\n(This will NOT delete "
                       "the actual folder on your disk, only the rules for it).")
            .arg(folder_path);
    if (!dialogs::ask_yes_no(this, QStringLiteral("Confirm Delete"), question)) return;
    const std::string path = folder_path.toStdString();
    // Builds a new array from the entries that stay. Every entry with this path goes, duplicates
    // included, and elements that are not entries are moved over as they are.
    Json kept = Json::array();
    for (auto& entry : automation_config)
        if (!(is_entry(entry) && entry[0].get_ref<const std::string&>() == path))
            kept.push_back(std::move(entry));
    automation_config = std::move(kept);
    save_config();
    // Cleared before the refill, so _populate_folder_list looks for nothing to keep and the pane
    // is emptied once, by show_no_folder.
    selected_folder.reset();
    _populate_folder_list();
    show_no_folder();
}

void AutomationPage::_add_new_rule() {
    if (!selected_folder) {
        dialogs::warning(this, QStringLiteral("No Folder Selected"),
                         QStringLiteral("Please select a folder from the list first."));
        return;
    }
    Json* record = find_record(*selected_folder);
    if (!record || !record->is_object()) return;
    Json& rules = (*record)["rules"];
    // A missing key arrives here as null and becomes an empty array; any other non-array value is
    // left untouched and no rule is added.
    if (rules.is_null()) rules = Json::array();
    if (!rules.is_array()) return;
    Json rule = Json::object();
    rule["criteria"] = "Extension";
    rule["Operation"] = "equals";
    rule["Value"] = ".txt";
    rule["Action"] = "Move";
    rule["Details"] = "";
    rules.push_back(std::move(rule));
    // push_back may move the earlier rules in memory, so all rows are rebuilt instead of one being
    // added.
    _populate_rules_list(&rules);
    save_config();
}

// The rule is found by content, not by address: of two equal rules the first goes and one remains.
// The rules behind the erased one move down a place, so all rows are rebuilt. With no match the
// rows are still rebuilt and the file is saved.
void AutomationPage::delete_rule_row(Json rule) {
    if (!selected_folder) return;
    Json* record = find_record(*selected_folder);
    if (!record || !record->is_object()) return;
    const auto it = record->find("rules");
    if (it == record->end() || !it->is_array()) return;
    Json& rules = *it;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i] == rule) {
            rules.erase(i);
            break;
        }
    }
    _populate_rules_list(&rules);
    save_config();
}

} // namespace tessaly
