#pragma once

#include <QPointF>
#include <QSize>
#include <QStringList>

#include <array>
#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"
#include "main/DelayedSave.hpp"
#include "main/Page.hpp"
#include "main/ZoneCanvas.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QTimer;
class QTreeWidget;

namespace tessaly {

namespace platform {
class DisplayMode;
}

// Zones drawn on a scaled model of the screen, the rules that fill them or move files into
// folders, and the switch and frequency of desktop sorting. Everything the page changes
// reaches desktop_config.json through one delayed save.
class DesktopPage : public Page {
    Q_OBJECT
public:
    static constexpr int max_zones = 10;
    static constexpr double resize_handle_size = ZoneCanvas::resize_handle_size; // canvas pixels
    static constexpr double min_zone_size_percent = 0.2;                         // a fraction of the canvas
    static constexpr double default_zone_width = 0.3;
    static constexpr double default_zone_height = 0.3;
    static constexpr int default_spacing = 100;
    static inline const char* const config_file = "desktop_config.json";

    // `display_mode` tells the screen's real size once, while the page is built; without one
    // the running system's is asked.
    DesktopPage(QWidget* parent, App* controller, const platform::DisplayMode* display_mode = nullptr);
    ~DesktopPage() override;

    void on_show() override;

    void load_config();
    void save_config();
    void add_new_zone();
    void update_zone_editor_list();

    // Shown by the "Enable desktop sorting" check box; the tray reads it and, to switch from
    // there, sets the opposite value and calls _on_toggle_sorting.
    QCheckBox* enable_sorting_var = nullptr;
    // Applies enable_sorting_var (asking first when it switches on) and schedules a save.
    void _on_toggle_sorting();

    // The zones with coords as fractions of the screen, in list and drawing order.
    const config::Json& zones() const { return zones_; }
    const config::Json& rules() const { return rules_; }
    const config::Json& settings() const { return settings_; }
    const std::optional<std::string>& selected_zone() const { return selected_zone_; }
    const std::optional<std::string>& drag_mode() const { return drag_mode_; }
    QSize screen_size() const { return {screen_width_, screen_height_}; }
    ZoneCanvas* canvas() const { return canvas_; }
    // The pending delayed save; it is restarted by every change.
    QTimer* auto_save_timer() const { return auto_save_.timer(); }

    // The frequency choices in their order, with the minutes written to the file.
    static const QList<QPair<QString, double>>& frequency_map();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _detect_screen_size(const platform::DisplayMode& display_mode);
    QWidget* _build_group_menu();
    QWidget* _build_rules_editor();
    QWidget* _build_settings_panel();

    void _on_canvas_resize();
    void _redraw_canvas();
    std::optional<std::string> _get_zone_at(QPointF point) const;
    void _on_canvas_press(QPointF point);
    void _on_canvas_drag(QPointF point);
    void _on_canvas_release(QPointF point);
    // True when the candidate overlaps a zone other than `check_zone_name` (every zone when absent).
    bool _check_overlap(const std::optional<std::string>& check_zone_name, double x1, double y1, double x2,
                        double y2) const;
    std::optional<std::array<double, 4>> _find_empty_spot(double width, double height) const;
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

    QStringList zone_names() const;
    std::array<double, 4> coords_of(const std::string& zone_name) const;
    void set_coords(const std::string& zone_name, const std::array<double, 4>& coords);
    double current_frequency_minutes() const;

    int screen_width_ = 0;
    int screen_height_ = 0;
    double aspect_ratio_ = 0.5625;

    config::Json zones_ = config::Json::object();
    config::Json rules_ = config::Json::array();
    config::Json settings_;
    config::Json other_members_ = config::Json::object(); // members of the file this page does not use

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
    QComboBox* frequency_combo_ = nullptr;
    bool closing_ = false; // no message box while the program ends
    // Declared last: it may still save while the members above are alive.
    DelayedSave auto_save_{[this] { _validate_and_save(); }};
};

} // namespace tessaly
