#pragma once

#include <QPointF>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"
#include "back_function/desktop/desktop_config.hpp"
#include "back_function/desktop/zone_layout.hpp"
#include "main/shell/DelayedSave.hpp"
#include "main/shell/Page.hpp"
#include "main/desktop/ZoneCanvas.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QTreeWidget;

namespace tessaly {

class DesktopPreview;
class ElidedLabel;

namespace platform {
class DisplayMode;
}

// Zones drawn on a scaled model of the screen, the rules that fill them or move files into
// folders, and the switch and frequency of desktop sorting. The settings live in the desktop
// settings model (shared with the tray); everything the page changes reaches
// desktop_config.json through one delayed save.
class ElidedLabel;

class DesktopPage : public Page {
    Q_OBJECT
public:
    static constexpr int max_zones = static_cast<int>(desktop::ZoneLayout::max_zones);
    static constexpr double resize_handle_size = desktop::ZoneLayout::resize_handle_size; // canvas pixels
    static constexpr double default_zone_width = desktop::ZoneLayout::default_zone_width;
    static constexpr double default_zone_height = desktop::ZoneLayout::default_zone_height;
    static inline const char* const config_file = desktop::DESKTOP_CONFIG_NAME;

    // `display_mode` tells the screen's real size once, while the page is built; without one
    // the running system's is asked. Without `config` the page keeps a model of its own.
    DesktopPage(QWidget* parent, App* controller, const platform::DisplayMode* display_mode = nullptr,
                std::shared_ptr<desktop::DesktopConfig> config = nullptr);
    ~DesktopPage() override;

    void on_show() override;

    void load_config();
    void save_config();
    void add_new_zone();
    void update_zone_editor_list();
    // Switches desktop sorting as the check box does (asking first when it switches on), as the
    // tray asks; the delayed save follows.
    void request_sorting(bool on);

    // The zones with coords as fractions of the screen, in list and drawing order.
    const config::Json& zones() const { return layout_.zones(); }
    const config::Json& rules() const { return config_->rules(); }
    const config::Json& settings() const { return config_->settings(); }
    const std::optional<std::string>& selected_zone() const { return selected_zone_; }
    const std::optional<std::string>& drag_mode() const { return drag_mode_; }
    QSize screen_size() const { return {screen_width_, screen_height_}; }
    ZoneCanvas* canvas() const { return canvas_; }
    // The rules and zones as desktop_config.json would hold them now, whether saved or not.
    config::Json current_config() const;
    DesktopPreview* preview() const { return preview_; }
    // The pending delayed save; it is restarted by every change.
    QTimer* auto_save_timer() const { return auto_save_.timer(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _detect_screen_size(const platform::DisplayMode& display_mode);
    QWidget* _build_group_menu();
    QWidget* _build_rules_editor();
    QWidget* _build_settings_panel();

    void _on_toggle_sorting();
    void _on_canvas_resize();
    void _redraw_canvas();
    std::optional<std::string> _get_zone_at(QPointF point) const;
    void _on_canvas_press(QPointF point);
    void _on_canvas_drag(QPointF point);
    void _on_canvas_release(QPointF point);
    void _on_listbox_select();
    void _sync_listbox_selection();
    void _clear_editor_fields();
    void _load_zone_data_to_editor(const std::string& zone_name);
    void _apply_editor_changes();
    void _delete_selected_zone();

    void _populate_rules_treeview();
    void _add_rule_from_inputs();
    void _delete_selected_rule();
    void _rename_zone_in_rules(const std::string& old_name, const std::string& new_name);
    void _on_freq_change(int index);
    void _trigger_auto_save();
    void _validate_and_save();

    void show_desktop_folder();
    QStringList zone_names() const;
    double current_frequency_minutes() const;

    int screen_width_ = 0;
    int screen_height_ = 0;
    double aspect_ratio_ = 0.5625;

    std::shared_ptr<desktop::DesktopConfig> config_;
    desktop::ZoneLayout layout_;

    std::optional<std::string> selected_zone_;
    std::optional<std::string> drag_mode_;
    double start_x_ = 0;
    double start_y_ = 0;

    QWidget* canvas_area_ = nullptr;
    ZoneCanvas* canvas_ = nullptr;
    QListWidget* zone_list_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QLineEdit* x1_edit_ = nullptr;
    QLineEdit* y1_edit_ = nullptr;
    QLineEdit* width_edit_ = nullptr;
    QLineEdit* height_edit_ = nullptr;
    QTreeWidget* rules_table_ = nullptr;
    QCheckBox* enable_sorting_box_ = nullptr;
    QComboBox* frequency_combo_ = nullptr;
    ElidedLabel* desktop_folder_label_ = nullptr;
    DesktopPreview* preview_ = nullptr;
    bool closing_ = false; // no message box while the program ends
    // Declared last: it may still save while the members above are alive.
    DelayedSave auto_save_{[this] { _validate_and_save(); }};
};

} // namespace tessaly
