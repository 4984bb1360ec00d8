#pragma once

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "main/DelayedSave.hpp"
#include "main/Page.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace tessaly {

class RuleEditorRow;

// The watched folders, each folder's settings and its rules. The whole configuration lives in
// `automation_config` and is written to `config_file`, which the automation workers re-read:
// at once for structural changes, 1.5 s after the last edit for values.
class AutomationPage : public Page {
    Q_OBJECT
public:
    AutomationPage(QWidget* parent, App* controller);
    ~AutomationPage() override;

    void on_show() override;

    // Re-reads the file, refills the folder list, and clears the selection, the rules and the settings.
    void load_config();
    // Writes `automation_config` to the file at once.
    void save_config();
    // Shows a settings record in the settings controls; absent, null or empty disables them.
    void _update_settings_ui(const std::optional<config::Json>& settings);
    // Removes the first rule of the selected folder equal to `rule`, then refills and saves.
    void delete_rule_row(config::Json rule);
    // (Re)schedules the delayed save 1.5 s from now.
    void _trigger_auto_save();

    std::string config_file = "automation_config.json";
    config::Json automation_config = config::Json::array();
    std::optional<std::string> selected_folder;
    const std::vector<std::pair<QString, double>> frequency_map;

private:
    void _filter_folder_list(const QString& text);
    void _populate_folder_list(const QString& filter = {});
    void _on_folder_select();
    void _populate_rules_list(config::Json* rules);
    void _add_folder();
    void _delete_folder();
    void _add_new_rule();
    void _on_settings_change();

    void show_folder(const std::string& path);
    void show_no_folder();
    config::Json* find_record(const std::string& path);
    bool write_config(bool tell_user);

    QLineEdit* search_ = nullptr;
    QTreeWidget* folder_list_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* rules_box_ = nullptr;
    QVBoxLayout* rules_layout_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QComboBox* frequency_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    bool last_save_failed_ = false;
    bool closing_ = false; // no message box while the program ends
    // Declared last: it may still save while the members above are alive.
    DelayedSave auto_save_{[this] { save_config(); }};
};

} // namespace tessaly
