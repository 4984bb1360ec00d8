/*
 * Keeps the sorting groups as one JSON array and mirrors it, a line per group, in a list widget.
 * The button handlers follow one path: find the selected row, change groups_, rebuild the list
 * with _refresh_listbox and, where needed, move the selection. A row number in the widget is
 * therefore also the index into groups_, and a change to the array has to be followed by a refresh
 * before the next click relies on that. Adding and editing go through GroupEditorDialog, run by a
 * replaceable function, and take effect only when the dialog leaves a result.
 */
#include "main/GroupsManager.hpp"

#include <filesystem>
#include <set>
#include <string>

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "main/FolderTreeView.hpp"
#include "main/GroupEditorDialog.hpp"

namespace tessaly {

using config::Json;

namespace {

// The editor takes a pointer to its records, so a manager without a data source needs a real empty
// vector to point at. The static one outlives every dialog.
const std::vector<sorting::Record>& no_records() {
    static const std::vector<sorting::Record> none;
    return none;
}

// Walks back from the end to just behind the last separator: for "Photos/2024" cut stops at 7 and
// "2024" is returned. A path without a separator comes back whole, and one that ends in a
// separator gives an empty string.
std::string last_component(const std::string& path) {
    constexpr char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::size_t cut = path.size();
    while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != separator)
        --cut;
    return path.substr(cut);
}

} // namespace

GroupsManager::GroupsManager(QWidget* parent, FolderTreeView* folder_tree_view,
                             FileDataSource file_data_source)
    : QWidget(parent), folder_tree_view_(folder_tree_view), file_data_source_(std::move(file_data_source)),
      editor_runner_([](GroupEditorDialog& dialog) { dialog.exec(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    listbox_ = new QListWidget(this);
    listbox_->setObjectName(QStringLiteral("groupsList"));
    listbox_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(listbox_, 1);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, const char* name, int stretch) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b, stretch);
        return b;
    };
    auto* add = button(QStringLiteral("Add"), "addGroupButton", 1);
    auto* edit = button(QStringLiteral("Edit"), "editGroupButton", 1);
    auto* remove = button(QStringLiteral("Delete"), "deleteGroupButton", 1);
    auto* up = button(QStringLiteral("↑"), "moveUpButton", 0);
    auto* down = button(QStringLiteral("↓"), "moveDownButton", 0);
    // The arrows take only their own width (the theme pads them less), so the row fits a third
    // of the smallest window.
    for (auto* narrow : {up, down})
        narrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &GroupsManager::_add_group);
    connect(edit, &QPushButton::clicked, this, &GroupsManager::_edit_group);
    connect(remove, &QPushButton::clicked, this, &GroupsManager::_delete_group);
    connect(up, &QPushButton::clicked, this, &GroupsManager::_move_up);
    connect(down, &QPushButton::clicked, this, &GroupsManager::_move_down);
}

// Tolerates incomplete groups: a name or destination that is absent or not a string reads as
// empty, and malformed criteria are passed over. The set sorts the field names and drops repeats,
// so criteria on Extension, Created and Extension again give "by Created, Extension".
QString GroupsManager::list_line(const Json& group) {
    const auto text = [&](const char* key) {
        const auto it = group.find(key);
        return it != group.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string destination = text("destination");
    std::set<std::string> fields;
    const auto criteria = group.find("criteria");
    if (criteria != group.end() && criteria->is_array())
        for (const auto& c : *criteria)
            if (c.is_object() && c.contains("field") && c["field"].is_string())
                fields.insert(c["field"].get<std::string>());
    std::string rules;
    if (fields.empty()) {
        rules = "no rules";
    } else {
        rules = "by ";
        bool first = true;
        for (const auto& f : fields) {
            if (!first) rules += ", ";
            first = false;
            rules += f;
        }
    }
    const std::string shown = destination.empty() ? std::string("N/A") : last_component(destination);
    return QString::fromStdString(text("name") + "  ->  '" + shown + "' (" + rules + ")");
}

// Clearing the widget loses the selection, so it is remembered by row number, not by group.
// Callers that shift groups must correct it: _delete_group clears it beforehand, the move handlers
// select the new row afterwards.
void GroupsManager::_refresh_listbox() {
    const int keep = selected_row();
    listbox_->clear();
    if (!groups_.is_array()) groups_ = Json::array();
    for (const auto& group : groups_)
        listbox_->addItem(list_line(group));
    if (keep >= 0 && keep < listbox_->count()) select_row(keep);
}

void GroupsManager::set_groups(const Json& groups) {
    groups_ = groups.is_array() ? groups : Json::array();
    _refresh_listbox();
}

void GroupsManager::clear_view() {
    groups_ = Json::array();
    _refresh_listbox();
}

// Asks for the selected items and not the current one, because clearSelection() leaves Qt's
// current item in place. Returns -1 when nothing is selected.
int GroupsManager::selected_row() const {
    const auto selected = listbox_->selectedItems();
    return selected.isEmpty() ? -1 : listbox_->row(selected.first());
}

// A row outside the list has no item, so the call then just leaves nothing selected.
void GroupsManager::select_row(int row) {
    listbox_->clearSelection();
    if (QListWidgetItem* item = listbox_->item(row)) {
        item->setSelected(true);
        listbox_->setCurrentItem(item);
    }
}

void GroupsManager::_add_group() {
    GroupEditorDialog dialog(
        window(), folder_tree_view_ ? folder_tree_view_->get_defined_folder_paths() : QStringList(),
        file_data_source_ ? &file_data_source_() : &no_records(), std::nullopt,
        folder_tree_view_ ? folder_tree_view_->get_root_path() : std::nullopt);
    if (folder_source_) dialog.set_count_folder(folder_source_().value_or(QString()));
    editor_runner_(dialog);
    if (!dialog.group_result()) return;
    // A new group goes last, so it gets only the files that no earlier group takes.
    groups_.push_back(*dialog.group_result());
    _refresh_listbox();
}

void GroupsManager::_edit_group() {
    const int row = selected_row();
    if (row < 0 || row >= static_cast<int>(groups_.size())) return;
    // The dialog receives a copy of the group, so cancelling leaves the stored one as it was. On
    // saving, the result replaces the whole record at the same index and the group keeps its rank.
    GroupEditorDialog dialog(
        window(), folder_tree_view_ ? folder_tree_view_->get_defined_folder_paths() : QStringList(),
        file_data_source_ ? &file_data_source_() : &no_records(), groups_[static_cast<std::size_t>(row)],
        folder_tree_view_ ? folder_tree_view_->get_root_path() : std::nullopt);
    if (folder_source_) dialog.set_count_folder(folder_source_().value_or(QString()));
    editor_runner_(dialog);
    if (!dialog.group_result()) return;
    groups_[static_cast<std::size_t>(row)] = *dialog.group_result();
    _refresh_listbox();
    select_row(row);
}

void GroupsManager::_delete_group() {
    const int row = selected_row();
    if (row < 0 || row >= static_cast<int>(groups_.size())) return;
    groups_.erase(static_cast<std::size_t>(row));
    // Without this the refresh would select the same row number again, which now belongs to the
    // group that followed the deleted one, and a second click would delete that too.
    listbox_->clearSelection();
    _refresh_listbox();
}

void GroupsManager::_move_up() {
    const int row = selected_row();
    // Covers both no selection (-1) and the first row (0), which has nowhere to go.
    if (row <= 0 || row >= static_cast<int>(groups_.size())) return;
    std::swap(groups_[static_cast<std::size_t>(row)], groups_[static_cast<std::size_t>(row - 1)]);
    _refresh_listbox();
    // The refresh has reselected the old row number, now held by the neighbour. Moving row 2 up
    // swaps 2 and 1, so row 1 must be selected for repeated clicks to carry the same group on.
    select_row(row - 1);
}

void GroupsManager::_move_down() {
    const int row = selected_row();
    if (row < 0 || row + 1 >= static_cast<int>(groups_.size())) return;
    std::swap(groups_[static_cast<std::size_t>(row)], groups_[static_cast<std::size_t>(row + 1)]);
    _refresh_listbox();
    select_row(row + 1);
}

} // namespace tessaly
