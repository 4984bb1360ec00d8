#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/sorting/file_info.hpp"

class QListWidget;

namespace tessaly {

class FolderTreeView;
class GroupEditorDialog;

// The right-hand panel of the sorting page: the ordered list of sorting groups. The first group
// in the list whose criteria a file meets receives it.
class GroupsManager : public QWidget {
    Q_OBJECT
public:
    using FileDataSource = std::function<const std::vector<sorting::Record>&()>;
    // Shows the editor and returns once it is closed; tests drive the dialog instead of a modal loop.
    using EditorRunner = std::function<void(GroupEditorDialog&)>;

    GroupsManager(QWidget* parent, FolderTreeView* folder_tree_view, FileDataSource file_data_source);

    const config::Json& get_groups() const { return groups_; }
    // Replaces the list (a profile was loaded) and shows it; anything but a list counts as empty.
    void set_groups(const config::Json& groups);
    void clear_view();

    void set_editor_runner(EditorRunner runner) { editor_runner_ = std::move(runner); }
    // The page's source folder, whose files the editor's condition tree counts; absent when none is loaded.
    using FolderSource = std::function<std::optional<QString>()>;
    void set_folder_source(FolderSource source) { folder_source_ = std::move(source); }

    // The line shown for a group: "Photos  ->  '2024' (by Created, Extension)".
    static QString list_line(const config::Json& group);

private:
    void _refresh_listbox();
    void _add_group();
    void _edit_group();
    void _delete_group();
    void _move_up();
    void _move_down();
    int selected_row() const;
    void select_row(int row);

    config::Json groups_ = config::Json::array();
    FolderTreeView* folder_tree_view_;
    FileDataSource file_data_source_;
    FolderSource folder_source_;
    EditorRunner editor_runner_;
    QListWidget* listbox_ = nullptr;
};

} // namespace tessaly
