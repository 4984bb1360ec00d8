#pragma once

#include <memory>

#include <QWidget>

#include "back_function/history/history_settings.hpp"

class QLabel;
class QSpinBox;

namespace tessaly {

class App;
class DelayedSave;

// The history's limits on the Settings page: how many days and how many MB are kept. A change is
// saved shortly after the last edit and applied at once to the running history.
class HistorySettingsBox : public QWidget {
    Q_OBJECT
public:
    HistorySettingsBox(QWidget* parent, App* controller,
                       history::HistorySettings settings = history::HistorySettings());
    ~HistorySettingsBox() override;

    // Reads the stored limits into the boxes.
    void load();
    // Writes the limits and hands them to the running history; false when the file could not be written.
    bool save();

private:
    void _on_changed();

    App* controller_;
    history::HistorySettings settings_;
    QSpinBox* days_ = nullptr;
    QSpinBox* size_ = nullptr;
    QLabel* note_ = nullptr;
    bool loading_ = false;
    std::unique_ptr<DelayedSave> delayed_save_;
};

} // namespace tessaly
