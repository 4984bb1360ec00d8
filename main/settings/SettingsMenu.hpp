#pragma once

#include "main/shell/Page.hpp"

class QCheckBox;
class QComboBox;
class QVBoxLayout;

namespace tessaly {

namespace platform {
class Autostart;
}

// The settings page: the start at log-in, the About dialog, and the theme and language choices,
// which are shown switched off until other themes and languages exist.
class SettingsMenu : public Page {
    Q_OBJECT
public:
    SettingsMenu(QWidget* parent, App* controller);

    void on_show() override;

private:
    // A titled group of settings; its rows go into the returned layout.
    QVBoxLayout* add_section(const QString& title);
    void _on_autostart_toggled(bool on);
    void _on_return();

    QVBoxLayout* sections_ = nullptr;
    QComboBox* theme_ = nullptr;
    QComboBox* language_ = nullptr;
    QCheckBox* autostart_ = nullptr;
    platform::Autostart& autostart_entry_;
};

} // namespace tessaly
