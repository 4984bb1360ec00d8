/*
 * Lets the user set the limits for keeping versions and shows, as they change, which of one file's
 * versions would go. The list of versions and the time are fixed when the dialog opens; the limits
 * are read from the controls each time. The preview and would_remove() give these same inputs to
 * the planner. The dialog itself removes and stores nothing: Save and Cancel only close it as
 * accepted or rejected, and the getters hand out what was entered.
 */
#include "main/vips/RetentionDialog.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/recycle_bin.hpp"

namespace tessaly {

namespace {

QSpinBox* count_box(QWidget* parent, const char* name, int value, int max) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The range must come before the value: a new spin box stops at 99, so 365 days would be cut
    // to 99. A value above `max` is lowered to it.
    box->setRange(0, max);
    box->setValue(value);
    return box;
}

} // namespace

// The time is taken once, so that a version close to an age limit does not change sides between
// two previews while the dialog is open.
RetentionDialog::RetentionDialog(QWidget* parent, const vips::RetentionPolicy& policy, bool file_only,
                                 std::vector<vips::Version> versions)
    : QDialog(parent), versions_(std::move(versions)), now_(vips::wall_now()) {
    setObjectName(QStringLiteral("retentionDialog"));
    setWindowTitle(QStringLiteral("Retention plan"));
    // The dialog deletes itself after closing, so it must be created with new, and its getters
    // read no later than while its accepted signal is handled.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    every_days_ = count_box(this, "everyDaysBox", policy.every_days, 3650);
    daily_weeks_ = count_box(this, "dailyWeeksBox", policy.daily_weeks, 520);
    weekly_months_ = count_box(this, "weeklyMonthsBox", policy.weekly_months, 1200);
    max_versions_ = count_box(this, "maxVersionsBox", policy.max_versions, 100000);
    max_gb_ = new QDoubleSpinBox(this);
    max_gb_->setObjectName(QStringLiteral("maxGbBox"));
    max_gb_->setRange(0, 100000);
    // One decimal is kept, so a limit of 2.34 is shown as 2.3, and policy() gives back 2.3 as
    // well.
    max_gb_->setDecimals(1);
    max_gb_->setValue(policy.max_gb);
    form->addRow(QStringLiteral("Keep every version for (days):"), every_days_);
    form->addRow(QStringLiteral("then one a day for (weeks):"), daily_weeks_);
    form->addRow(QStringLiteral("then one a week for (months):"), weekly_months_);
    form->addRow(QStringLiteral("and at most (versions, 0: no limit):"), max_versions_);
    form->addRow(QStringLiteral("and at most (GB, 0: no limit):"), max_gb_);
    layout->addLayout(form);
    enabled_ = new QCheckBox(
        QStringLiteral("Switch the plan on (removed versions go to %1)")
            .arg(QString::fromUtf8(platform::recycle_bin_words().in_text.data(),
                                   static_cast<qsizetype>(platform::recycle_bin_words().in_text.size()))),
        this);
    enabled_->setObjectName(QStringLiteral("retentionEnabled"));
    enabled_->setChecked(policy.enabled);
    layout->addWidget(enabled_);
    file_only_ = new QCheckBox(
        QStringLiteral("For this file only (else for every tracked file without its own)"), this);
    file_only_->setObjectName(QStringLiteral("retentionFileOnly"));
    file_only_->setChecked(file_only);
    layout->addWidget(file_only_);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("retentionSummary"));
    layout->addWidget(summary_);
    removals_ = new QListWidget(this);
    removals_->setObjectName(QStringLiteral("retentionRemovals"));
    layout->addWidget(removals_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("retentionSave"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected only after the boxes have their starting values, so that filling them does not run
    // the preview before its label and list exist. The call at the end of the constructor fills it
    // the first time.
    for (QSpinBox* box : {every_days_, daily_weeks_, weekly_months_, max_versions_})
        connect(box, &QSpinBox::valueChanged, this, &RetentionDialog::_update_preview);
    connect(max_gb_, &QDoubleSpinBox::valueChanged, this, &RetentionDialog::_update_preview);
    resize(560, 480);
    _update_preview();
}

// Built afresh from the controls, so it also holds edits not yet saved, and values that were
// outside a box's range come back limited to it.
vips::RetentionPolicy RetentionDialog::policy() const {
    vips::RetentionPolicy p;
    p.enabled = enabled_->isChecked();
    p.every_days = every_days_->value();
    p.daily_weeks = daily_weeks_->value();
    p.weekly_months = weekly_months_->value();
    p.max_versions = max_versions_->value();
    p.max_gb = max_gb_->value();
    return p;
}

bool RetentionDialog::file_only() const {
    return file_only_->isChecked();
}

std::vector<std::string> RetentionDialog::would_remove() const {
    std::vector<std::string> out;
    for (const auto& r : vips::plan_retention(versions_, policy(), now_))
        out.push_back(r.version->path);
    return out;
}

void RetentionDialog::_update_preview() {
    // Each change plans again from the full list, so the old rows must go first or they would pile
    // up.
    removals_->clear();
    const auto removals = vips::plan_retention(versions_, policy(), now_);
    for (const auto& r : removals)
        removals_->addItem(
            QString::fromStdString(r.version->name.label() + "  " + r.reason + "  " + r.version->path));
    // With 12 versions and 3 removals the line ends in "12 versions: 3"; with no removals it ends
    // in "nothing".
    summary_->setText(
        QStringLiteral("What it would remove of this file's %1 versions: %2")
            .arg(versions_.size())
            .arg(removals.empty() ? QStringLiteral("nothing") : QString::number(removals.size())));
}

} // namespace tessaly
