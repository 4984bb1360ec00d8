#pragma once

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/sorting/file_info.hpp"
#include "back_function/sorting/folder_records.hpp"
#include "back_function/sorting/sorting_profiles.hpp"
#include "main/shell/Page.hpp"
#include "main/shell/PageWorker.hpp"

class QComboBox;
class QLabel;
class QMenu;
class QDialog;
class QPushButton;
class QTableView;

namespace tessaly {

class FolderTreeView;
class GroupsManager;
class UndoLastRun;
namespace sorting {
struct SortPlan;
}

// The page on which a folder is loaded, its files shown with their properties, a folder
// structure drawn, groups defined, and the files sorted; structures and groups are kept as
// named profiles in sorting_profiles.json.
class SortingPage : public Page {
    Q_OBJECT
public:
    SortingPage(QWidget* parent, App* controller);
    ~SortingPage() override;

    // Loads the folder at `folder` as if it had been chosen with "Folder".
    void load_folder(const QString& folder);
    // Reads the profile file again (it may have changed outside the page).
    void reload_profiles() { _refresh_profiles_list(); }
    // The profile file, "sorting_profiles.json" in the working directory unless set otherwise.
    void set_profiles_file(const QString& path) { profiles_.set_path(path.toStdString()); }

    // The file property records of the loaded folder, in table order.
    const std::vector<sorting::Record>& records() const { return records_; }
    // The table's columns, one per property key of the records, and those shown, left to right.
    const QStringList& columns() const { return columns_; }
    const QStringList& visible_columns() const { return visible_columns_; }
    const std::optional<QString>& source_folder() const { return source_folder_; }
    FolderTreeView* folder_tree_view() const { return folder_tree_view_; }
    GroupsManager* groups_manager() const { return groups_manager_; }

    // Shows a hidden column at its place in column order, or hides a shown one.
    void toggle_column(const QString& column);
    // The heading menu: one tick item per column, ticked when shown.
    QMenu* make_header_menu();

    // Loading and sorting run on a worker thread; while one runs the page starts no other.
    bool is_busy() const { return busy_; }

    // Long runs show a progress dialog once they pass this many milliseconds; tests lower it and
    // watch the dialog, which the probe receives after each report it shows.
    void set_progress_delay(int ms) { worker_.set_progress_delay(ms); }
    void set_progress_probe(std::function<void(QDialog&)> probe) {
        worker_.set_progress_probe(std::move(probe));
    }
    // How the worker makes a file's record while loading (get_file_info unless a test sets another).
    void set_record_reader(sorting::RecordReader reader) { record_reader_ = std::move(reader); }

Q_SIGNALS:
    // A load or a sorting run has ended and its results are on the page.
    void work_finished();

private:
    class FileTableModel;
    QWidget* build_top_bar();
    void build_file_table();
    QWidget* build_run_pane();
    void load_folder_data();
    void populate_treeview();
    void sort_column(int column);
    void _reset_page();
    void start_sorting_process();
    void _toggle_profile_buttons();
    void _refresh_profiles_list();
    void _save_profile();
    void _overwrite_profile();
    void _delete_profile();
    void _on_profile_select(const QString& name);
    void show_header_menu(const QPoint& pos);
    void apply_visible_columns();
    void _write_profile_to_disk(const QString& name);
    // After a save that had to keep an unreadable profile file aside, says so in a message box.
    void tell_about_kept_file(const config::SettingsFile::Saved& saved);
    QString selected_profile() const;
    void set_selected_profile(const QString& name);
    void set_busy(bool busy);
    // `listed`: the files the folder held, of which `read` has those read before a Cancel.
    void finish_loading(sorting::RecordsRead read, std::size_t listed);
    // Shows the worked-out run with its totals and, on the user's word, does it on a worker.
    void confirm_sorting(std::shared_ptr<const sorting::SortPlan> plan, std::optional<std::string> source,
                         std::vector<sorting::Record> records);
    void finish_sorting(const sorting::SortSummary& summary,
                        std::optional<std::vector<sorting::Record>> records);

    std::vector<sorting::Record> records_;
    QStringList columns_;
    QStringList visible_columns_;
    std::optional<QString> source_folder_;
    sorting::SortingProfiles profiles_;
    FolderTreeView* folder_tree_view_ = nullptr;
    GroupsManager* groups_manager_ = nullptr;
    FileTableModel* model_ = nullptr;
    QTableView* file_table_ = nullptr;
    QComboBox* profile_combo_ = nullptr;
    QPushButton* overwrite_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* folder_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    QLabel* load_status_ = nullptr;
    UndoLastRun* undo_ = nullptr;
    QLabel* summary_label_ = nullptr;
    std::map<QString, bool> next_descending_;
    sorting::RecordReader record_reader_;
    bool busy_ = false;
    // Last, so that it stops and joins before the members its jobs read; a job stops between two
    // files and never waits on the GUI thread.
    PageWorker worker_{this, this};
};

} // namespace tessaly
