#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

#include "back_function/config/json_text.hpp"

class QMenu;
class QPoint;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaly {

class ElidedLabel;

// The middle panel of the sorting page: the folder structure that sorting creates under the
// output root, drawn as a tree and edited through its context menu.
class FolderTreeView : public QWidget {
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget* parent = nullptr);

    // Records the loaded source folder as the output root used while none is chosen.
    void set_default_output_path(const QString& path);
    // The chosen output root, else the default one.
    std::optional<QString> get_root_path() const;
    // The structure's folders relative to the output root ("Photos", "Photos/2024"), parents first.
    QStringList get_defined_folder_paths() const;
    // The (name, parent path) pairs for the folder creator, or absent after a "Path Not Found" warning.
    std::optional<config::Json> get_folder_structure_as_list();

    // The folder structure: nested objects from folder name to subfolders, in insertion order.
    const config::Json& structure() const { return folder_tree_data_; }
    // Replaces the structure (a profile was loaded) and shows it.
    void load_structure(const config::Json& tree);
    // Forgets the chosen output root; the default one, if any, is in force again.
    void clear_output_root();
    // Empties the structure and forgets both roots.
    void clear_view();

    // Builds the menu for a right-click at `pos` in the tree's viewport (selecting the row under it).
    QMenu* make_context_menu(const QPoint& pos);

    static QString not_selected_text();

private:
    void add_root_folder();
    void add_subfolder();
    void rename_folder();
    void delete_folder();
    void select_root_path();
    void update_path_label();
    // Rebuilds the tree from the structure, every level sorted by name and expanded.
    void update_view();
    void show_context_menu(const QPoint& pos);
    QStringList _get_path_from_iid(QTreeWidgetItem* item) const;
    config::Json* folder_at(const QStringList& names);
    void _populate_tree(QTreeWidgetItem* parent, const config::Json& level);

    config::Json folder_tree_data_ = config::Json::object();
    std::optional<QString> output_root_path_;
    std::optional<QString> default_output_path_;
    ElidedLabel* path_label_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QPushButton* select_root_button_ = nullptr;
};

} // namespace tessaly
