#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "back_function/vips/monitor.hpp"
#include "main/shell/Page.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace tessaly {

class VersionsPanel;

// The list of important files with their settings and histories, and the switch of the
// monitoring service that backs them up when their content changes. The list is read when the
// page is built, so a service left running at the last exit resumes at start-up.
class VIPsPage : public Page {
    Q_OBJECT
public:
    VIPsPage(QWidget* parent, App* controller);
    // Tests give the service its files, clock and pace here.
    VIPsPage(QWidget* parent, App* controller, vips::MonitorOptions options);
    // The App owns the monitor, so that the list and its loop outlive the page's widgets.
    VIPsPage(QWidget* parent, App* controller, std::shared_ptr<vips::Monitor> monitor);
    ~VIPsPage() override;

    void on_show() override;
    void load_config();
    bool save_config();

    vips::Monitor& monitor() { return *monitor_; }
    VersionsPanel& versions() { return *versions_; }
    const std::optional<QString>& selected_file_path() const { return selected_file_path_; }

private:
    void _build();
    void _refresh_tree(const QString& search = {});
    void _filter_files();
    void _add_file();
    void _delete_file();
    void _on_file_select();
    void _show_details(const QString& path);
    void _refresh_history_list(const vips::Json& history);
    void _browse_dest();
    void _save_current_settings();
    void _clear_details();
    void _toggle_monitoring();
    void _on_history_changed(const QString& path);
    void _update_service_button();
    // Tells the user about a failed save, or about an unreadable file that the save kept aside.
    void _after_save(bool saved);

    std::shared_ptr<vips::Monitor> monitor_; // holds tracked_files and its lock
    std::optional<QString> selected_file_path_;

    QLabel* count_label_ = nullptr;
    QPushButton* service_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QLineEdit* search_edit_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLabel* title_label_ = nullptr;
    QCheckBox* enable_check_ = nullptr;
    QCheckBox* backups_check_ = nullptr;
    QComboBox* frequency_combo_ = nullptr;
    QLineEdit* dest_edit_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QTabWidget* details_tabs_ = nullptr;
    QListWidget* history_list_ = nullptr;
    VersionsPanel* versions_ = nullptr;
};

} // namespace tessaly
