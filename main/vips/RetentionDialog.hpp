#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

#include "back_function/vips/retention.hpp"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QSpinBox;

namespace tessaly {

// The retention plan editor: the five numbers, whether the plan is on, whether it is this file's
// own or the one for all files, and, as the numbers change, what the plan would remove of the
// chosen file's versions, so the user sees it before switching the plan on.
class RetentionDialog : public QDialog {
    Q_OBJECT
public:
    RetentionDialog(QWidget* parent, const vips::RetentionPolicy& policy, bool file_only,
                    std::vector<vips::Version> versions);

    vips::RetentionPolicy policy() const;
    bool file_only() const;
    // The versions the plan as shown would remove, oldest first.
    std::vector<std::string> would_remove() const;

private:
    void _update_preview();

    std::vector<vips::Version> versions_;
    std::int64_t now_;
    QSpinBox* every_days_ = nullptr;
    QSpinBox* daily_weeks_ = nullptr;
    QSpinBox* weekly_months_ = nullptr;
    QSpinBox* max_versions_ = nullptr;
    QDoubleSpinBox* max_gb_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QCheckBox* file_only_ = nullptr;
    QLabel* summary_ = nullptr;
    QListWidget* removals_ = nullptr;
};

} // namespace tessaly
