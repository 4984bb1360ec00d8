#pragma once

#include "main/Page.hpp"

class QCheckBox;
class QComboBox;

namespace tessaly {

// The settings page. Its choices are shown and reported on the console, not yet stored or applied.
class SettingsMenu : public Page {
    Q_OBJECT
public:
    SettingsMenu(QWidget* parent, App* controller);

private:
    void _on_return();

    QComboBox* theme_ = nullptr;
    QComboBox* language_ = nullptr;
    QCheckBox* autostart_ = nullptr;
};

} // namespace tessaly
