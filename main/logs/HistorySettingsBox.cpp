/*
 * Lets the user edit two limits and stores them without a save button. An edit in either spin box
 * schedules a delayed save; save() writes both values together, shows a note if something went
 * wrong, and passes the limits to the running recorder. load() goes the other way and raises
 * loading_ so that filling the boxes does not count as an edit.
 */
#include "main/logs/HistorySettingsBox.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "back_function/history/history_recorder.hpp"
#include "main/shell/App.hpp"
#include "main/shell/DelayedSave.hpp"

namespace tessaly {

namespace {

constexpr std::int64_t MIB = 1 << 20;

QLabel* text(const QString& s, QWidget* parent) {
    return new QLabel(s, parent);
}

} // namespace

HistorySettingsBox::HistorySettingsBox(QWidget* parent, App* controller, history::HistorySettings settings)
    : QWidget(parent), controller_(controller), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("historySettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->addWidget(text(QStringLiteral("Keep the file-activity history for"), this));
    days_ = new QSpinBox(this);
    days_->setObjectName(QStringLiteral("historyDays"));
    days_->setRange(history::HistorySettings::MIN_DAYS, history::HistorySettings::MAX_DAYS);
    days_->setSuffix(QStringLiteral(" days"));
    row->addWidget(days_);
    row->addWidget(text(QStringLiteral("and at most"), this));
    size_ = new QSpinBox(this);
    size_->setObjectName(QStringLiteral("historySize"));
    size_->setRange(history::HistorySettings::MIN_MIB, 1024 * 1024);
    size_->setSingleStep(256);
    size_->setSuffix(QStringLiteral(" MB"));
    row->addWidget(size_);
    row->addStretch(1);
    layout->addLayout(row);
    note_ = text(QString(), this);
    note_->setObjectName(QStringLiteral("historySettingsNote"));
    note_->hide();
    layout->addWidget(note_);

    // Created before the signals are connected, because _on_changed() uses it unchecked. The 800
    // ms delay lets a burst of steps end in a single write.
    delayed_save_ = std::make_unique<DelayedSave>([this] { save(); }, 800);
    load();
    connect(days_, &QSpinBox::valueChanged, this, &HistorySettingsBox::_on_changed);
    connect(size_, &QSpinBox::valueChanged, this, &HistorySettingsBox::_on_changed);
}

// Defined here because the header only forward-declares DelayedSave, and unique_ptr needs the
// complete type to delete it.
HistorySettingsBox::~HistorySettingsBox() = default;

void HistorySettingsBox::load() {
    loading_ = true;
    const auto retention = settings_.load();
    days_->setValue(retention.days);
    // Whole MiB only: 536870912 bytes shows as 512, and a remainder is dropped. The box also
    // clamps to its range; loading_ keeps such adjustments from being written back.
    size_->setValue(static_cast<int>(retention.max_bytes / MIB));
    loading_ = false;
}

void HistorySettingsBox::_on_changed() {
    if (!loading_) delayed_save_->schedule();
}

bool HistorySettingsBox::save() {
    // Widened to 64 bits before multiplying: the largest setting, 1048576 MB, is 2^40 bytes and
    // would overflow an int.
    const history::Retention retention{.days = days_->value(),
                                       .max_bytes = std::int64_t{size_->value()} * MIB};
    const auto saved = settings_.save(retention);
    // A clean save hides an earlier note. If the save failed, that message takes precedence over
    // the one about a file kept aside.
    note_->setVisible(!saved || saved.kept_aside);
    if (!saved)
        note_->setText(
            QStringLiteral(
                "The history's limits could not be saved in %1 (%2); they apply until Tessaly ends.")
                .arg(QString::fromStdString(settings_.path()),
                     QString::fromStdString(saved.error.message())));
    else if (saved.kept_aside)
        note_->setText(QString::fromStdString(
            config::SettingsFile::kept_aside_message(settings_.path(), *saved.kept_aside)));
    // Runs even when the write failed, which is why the note says the limits still apply until the
    // program ends. Both the controller and its recorder may be absent.
    if (controller_)
        if (auto recorder = controller_->history()) recorder->set_retention(retention);
    return bool(saved);
}

} // namespace tessaly
