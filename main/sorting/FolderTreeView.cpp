/*
 * Edits a tree of folder names held as nested JSON objects and draws it in a tree widget. The JSON
 * is the model and the rows are only its picture: an edit turns the current row into a list of
 * names, follows them through the JSON, changes it there and rebuilds the rows. The output root is
 * kept apart from the structure, as a chosen path and a default one, and the chosen one wins.
 * Whatever changes either path also refreshes the label.
 */
#include "main/sorting/FolderTreeView.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "back_function/sorting/folder_structure.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/ElidedLabel.hpp"
#include "main/shell/Styles.hpp"

namespace tessaly {

using config::Json;

QString FolderTreeView::not_selected_text() {
    return QStringLiteral("Output Folder: Not Selected");
}

FolderTreeView::FolderTreeView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    path_label_ = new ElidedLabel(not_selected_text(), this);
    path_label_->setObjectName(QStringLiteral("pathLabel"));
    select_root_button_ = new QPushButton(QStringLiteral("Select Root..."), this);
    select_root_button_->setObjectName(QStringLiteral("selectRootButton"));
    bar->addWidget(path_label_, 1);
    bar->addWidget(select_root_button_);
    layout->addLayout(bar);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("folderTree"));
    tree_->setColumnCount(1);
    tree_->setHeaderLabels({QStringLiteral("Folder Structure")});
    tree_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without this policy the tree would not emit the signal connected below, and a right-click
    // would bring up no menu.
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    styles::use_dark_table(tree_);
    layout->addWidget(tree_, 1);

    connect(select_root_button_, &QPushButton::clicked, this, &FolderTreeView::select_root_path);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, &FolderTreeView::show_context_menu);
}

// The new default shows in the label only while no root is chosen; a chosen one stays in force.
void FolderTreeView::set_default_output_path(const QString& path) {
    default_output_path_ = path;
    update_path_label();
}

// The folder that sorting would really use, whole (the label cuts it in the middle to fit).
void FolderTreeView::update_path_label() {
    if (output_root_path_)
        path_label_->set_full_text(QStringLiteral("Output Folder: ") + *output_root_path_);
    else if (default_output_path_)
        path_label_->set_full_text(QStringLiteral("Default Output: ") + *default_output_path_);
    else
        path_label_->set_full_text(not_selected_text());
}

// The order of the two tests matches the one in update_path_label(), so that the label names the
// root really used.
std::optional<QString> FolderTreeView::get_root_path() const {
    if (output_root_path_) return output_root_path_;
    return default_output_path_;
}

QStringList FolderTreeView::get_defined_folder_paths() const {
    QStringList out;
    for (const auto& p : sorting::relative_folder_paths(folder_tree_data_))
        out << QString::fromStdString(p);
    return out;
}

// The root is checked before the structure is looked at, so the warning comes even when no folder
// is defined yet.
std::optional<Json> FolderTreeView::get_folder_structure_as_list() {
    const auto root = get_root_path();
    if (!root) {
        dialogs::warning(
            this, QStringLiteral("Path Not Found"),
            QStringLiteral("Please select a source folder for files or an explicit output folder."));
        return std::nullopt;
    }
    return sorting::folder_pairs(folder_tree_data_, root->toStdString());
}

// Depth first: each name gets a row, then its own level is added below it. A null `parent` stands
// for the top of the tree. A folder without subfolders is an empty object, so the recursion ends
// there.
void FolderTreeView::_populate_tree(QTreeWidgetItem* parent, const Json& level) {
    if (!level.is_object()) return;
    // Shown sorted by character code; the model keeps its insertion order.
    std::vector<std::string> names;
    for (const auto& [name, children] : level.items())
        names.push_back(name);
    // Capitals come before small letters: "b", "a", "B" are shown as "B", "a", "b".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromStdString(name));
        _populate_tree(item, level.at(name));
        item->setExpanded(true);
    }
}

// Clearing deletes the rows, so no item pointer may be used after this call. The current row is
// lost too, and branches the user had collapsed come back open.
void FolderTreeView::update_view() {
    tree_->clear();
    _populate_tree(nullptr, folder_tree_data_);
}

// Anything but an object is replaced by an empty one, which keeps the top level fit for lookups
// and inserts by name. The output roots stay as they are.
void FolderTreeView::load_structure(const Json& tree) {
    folder_tree_data_ = tree.is_object() ? tree : Json::object();
    update_view();
}

void FolderTreeView::clear_output_root() {
    output_root_path_.reset();
    update_path_label();
}

void FolderTreeView::clear_view() {
    folder_tree_data_ = Json::object();
    output_root_path_.reset();
    default_output_path_.reset();
    update_path_label();
    update_view();
}

// Climbs from the row to the top, putting each name in front: the row "2024" under "Photos" gives
// "Photos", "2024". A null item gives an empty list.
QStringList FolderTreeView::_get_path_from_iid(QTreeWidgetItem* item) const {
    QStringList names;
    for (; item; item = item->parent())
        names.prepend(item->text(0));
    return names;
}

// Goes down one level per name and returns null as soon as one is not found. An empty list returns
// the whole structure, which is how top-level folders get a parent to be renamed or deleted in.
// The pointer leads into the structure itself, so changes through it are lasting; do not keep it
// past a change to the structure.
Json* FolderTreeView::folder_at(const QStringList& names) {
    Json* level = &folder_tree_data_;
    for (const auto& name : names) {
        if (!level->is_object()) return nullptr;
        const auto it = level->find(name.toStdString());
        if (it == level->end()) return nullptr;
        level = &*it;
    }
    return level;
}

QMenu* FolderTreeView::make_context_menu(const QPoint& pos) {
    auto* menu = new QMenu(this);
    // A new menu is built for each right-click; without this the closed ones would pile up as
    // children of the panel until it is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (QTreeWidgetItem* item = tree_->itemAt(pos)) {
        // The actions carry no row of their own: their handlers ask the tree for its current item,
        // so the clicked row has to become current first.
        tree_->setCurrentItem(item);
        tree_->setFocus();
        connect(menu->addAction(QStringLiteral("Add Subfolder")), &QAction::triggered, this,
                &FolderTreeView::add_subfolder);
        connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this,
                &FolderTreeView::rename_folder);
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this,
                &FolderTreeView::delete_folder);
    } else {
        connect(menu->addAction(QStringLiteral("Add Root Folder")), &QAction::triggered, this,
                &FolderTreeView::add_root_folder);
    }
    return menu;
}

void FolderTreeView::show_context_menu(const QPoint& pos) {
    QMenu* menu = make_context_menu(pos);
    // The position counts from the viewport, below the heading, so it is mapped through the
    // viewport and not the tree. popup() returns at once, which is why the menu must outlive this
    // function.
    menu->popup(tree_->viewport()->mapToGlobal(pos));
}

void FolderTreeView::add_root_folder() {
    const auto name =
        dialogs::get_text(this, QStringLiteral("New Root Folder"), QStringLiteral("Enter name:"));
    if (!name || name->isEmpty()) return;
    const std::string key = name->toStdString();
    if (folder_tree_data_.contains(key)) return; // a taken name is ignored without a message
    folder_tree_data_[key] = Json::object();
    update_view();
}

void FolderTreeView::add_subfolder() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return;
    // The row is turned into names before the dialog, and the folder is looked up only after it,
    // so no pointer into the rows or the JSON is held while the user types.
    const QStringList path = _get_path_from_iid(item);
    const auto name = dialogs::get_text(this, QStringLiteral("New Subfolder"), QStringLiteral("Enter name:"));
    if (!name || name->isEmpty()) return;
    Json* folder = folder_at(path);
    if (!folder || !folder->is_object()) return;
    const std::string key = name->toStdString();
    // Only names within one folder must differ: "2024" may stand under both "Photos" and "Videos".
    if (folder->contains(key)) return;
    (*folder)[key] = Json::object();
    update_view();
}

void FolderTreeView::rename_folder() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return;
    QStringList path = _get_path_from_iid(item);
    // What remains in `path` leads to the parent: for "Photos/2024" it is "Photos", and for a
    // top-level folder it is empty.
    const QString old_name = path.takeLast();
    const auto name =
        dialogs::get_text(this, QStringLiteral("Rename Folder"), QStringLiteral("Enter new name:"), old_name);
    if (!name || name->isEmpty() || *name == old_name) return;
    Json* parent = folder_at(path);
    if (!parent || !parent->is_object()) return;
    const std::string key = name->toStdString();
    if (parent->contains(key)) return;
    // The renamed folder keeps its subtree and moves to the end of its siblings.
    Json subtree = std::move((*parent)[old_name.toStdString()]);
    // The subtree was moved into a local first, since erasing the old key destroys the value
    // stored under it.
    parent->erase(old_name.toStdString());
    (*parent)[key] = std::move(subtree);
    update_view();
}

// Removes the folder's entry from its parent and with it the whole subtree, without asking. Only
// the drawn structure changes; nothing on disk is touched.
void FolderTreeView::delete_folder() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item) return;
    QStringList path = _get_path_from_iid(item);
    const QString name = path.takeLast();
    Json* parent = folder_at(path);
    if (!parent || !parent->is_object()) return;
    parent->erase(name.toStdString());
    update_view();
}

void FolderTreeView::select_root_path() {
    const auto folder = dialogs::choose_folder(this, QStringLiteral("Select Output Root"));
    // With no folder picked, the earlier choice stays in force.
    if (!folder || folder->isEmpty()) return;
    output_root_path_ = *folder;
    update_path_label();
}

} // namespace tessaly
