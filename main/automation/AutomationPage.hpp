#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "back_function/automation/activity_log.hpp"
#include "back_function/automation/folder_list.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/runs/run_plan.hpp"
#include "main/shell/DelayedSave.hpp"
#include "main/shell/Page.hpp"
#include "main/shell/PageWorker.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace tessaly {

class ElidedLabel;

// The watched folders, each folder's settings and its rules. The list lives in the automation
// settings model (shared with the tray) and is written to its file, which the automation workers
// re-read: at once for structural changes, 1.5 s after the last edit for values.
class AutomationPage : public Page {
    Q_OBJECT
public:
    // Without `folders` the page keeps a list of its own on "automation_config.json", without
    // `activity` a log of its own, which no worker feeds.
    AutomationPage(QWidget* parent, App* controller,
                   std::shared_ptr<automation::FolderList> folders = nullptr,
                   std::shared_ptr<automation::ActivityLog> activity = nullptr);
    ~AutomationPage() override;

    void on_show() override;

    // Re-reads the file, refills the folder list, and clears the selection, the rules and the settings.
    void load_config();
    // Writes the list to the file at once.
    void save_config();

    automation::FolderList& folders() { return *folders_; }
    const std::optional<std::string>& selected_folder() const { return selected_folder_; }

    // "Preview next pass" works on a worker; true until its result is shown or it is cancelled.
    bool previewing() const { return previewing_; }
    // A long preview shows its progress once it passes this many milliseconds; tests lower it
    // and watch the dialog through the probe.
    void set_progress_delay(int ms) { preview_worker_.set_progress_delay(ms); }
    void set_progress_probe(WorkProgress::Probe probe) {
        preview_worker_.set_progress_probe(std::move(probe));
    }
    // Told on the worker after each file of a preview (done, total); tests hold the worker here.
    void set_preview_file_hook(std::function<void(std::size_t, std::size_t)> hook) {
        preview_file_hook_ = std::move(hook);
    }

private:
    QLayout* build_folder_column();
    QLayout* build_rules_column(std::shared_ptr<automation::ActivityLog> activity);
    void _trigger_auto_save();
    void _update_settings_ui(const std::optional<config::Json>& settings);
    void _filter_folder_list(const QString& text);
    void _populate_folder_list(const QString& filter = {});
    void _on_folder_select();
    void _populate_rules_list(config::Json* rules);
    void _add_folder();
    void _delete_folder();
    void _add_new_rule();
    void _preview_next_pass();
    void show_preview(const std::string& folder, std::shared_ptr<std::optional<runs::RunPlan>> plan,
                      const QString& failure);
    void delete_rule_row(const config::Json& rule);
    void _on_settings_change();

    void follow_model(automation::FolderList::Change change);
    void show_folder(const std::string& path);
    void show_no_folder();
    bool write_config(bool tell_user);

    std::shared_ptr<automation::FolderList> folders_;
    std::optional<std::string> selected_folder_;

    QLineEdit* search_ = nullptr;
    QTreeWidget* folder_list_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QWidget* rules_box_ = nullptr;
    QVBoxLayout* rules_layout_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QComboBox* frequency_box_ = nullptr;
    QCheckBox* enabled_box_ = nullptr;
    bool last_save_failed_ = false;
    bool closing_ = false; // no message box while the program ends
    QPushButton* preview_button_ = nullptr;
    bool previewing_ = false;
    std::function<void(std::size_t, std::size_t)> preview_file_hook_;
    PageWorker preview_worker_{this, this}; // stopped and joined by the destructor
    // Declared last: it may still save while the members above are alive.
    DelayedSave auto_save_{[this] { save_config(); }};
};

} // namespace tessaly
