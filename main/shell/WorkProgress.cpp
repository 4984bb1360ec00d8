/*
 * Shows how far a worker's run has come and passes on the user's wish to stop it. Reports are
 * stored from the start, and show_dialog(), called at once or by the delay timer, catches up with
 * the latest one. The first cancel() freezes the display and calls on_cancel_; the dialog itself
 * goes only when this object is destroyed.
 */
#include "main/shell/WorkProgress.hpp"

#include <algorithm>
#include <climits>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace tessaly {

WorkProgress::WorkProgress(QWidget* parent, const QString& title, const QString& first_text, int delay_ms,
                           std::function<void()> on_cancel, Probe probe)
    : QObject(parent), parent_(parent), title_(title), text_(first_text), on_cancel_(std::move(on_cancel)),
      probe_(std::move(probe)) {
    if (delay_ms <= 0) {
        show_dialog();
        return;
    }
    delay_ = new QTimer(this);
    delay_->setSingleShot(true);
    connect(delay_, &QTimer::timeout, this, &WorkProgress::show_dialog);
    delay_->start(delay_ms);
}

// Defined here because deleting dialog_ needs the complete QDialog, which the header only
// declares.
WorkProgress::~WorkProgress() = default;

void WorkProgress::show_dialog() {
    if (dialog_) return;
    dialog_ = std::make_unique<QDialog>(parent_);
    dialog_->setObjectName(QStringLiteral("progressDialog"));
    dialog_->setWindowTitle(title_);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(dialog_.get());
    label_ = new QLabel(text_, dialog_.get());
    label_->setObjectName(QStringLiteral("progressLabel"));
    layout->addWidget(label_);
    bar_ = new QProgressBar(dialog_.get());
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setRange(0, 0); // runs without a count until the first report
    layout->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), dialog_.get());
    cancel_button_->setObjectName(QStringLiteral("progressCancelButton"));
    buttons->addWidget(cancel_button_);
    layout->addLayout(buttons);
    connect(cancel_button_, &QPushButton::clicked, this, &WorkProgress::cancel);
    // Escape or the window's close button count as Cancel; the dialog stays until the worker stops.
    connect(dialog_.get(), &QDialog::rejected, this, &WorkProgress::cancel);
    // Replays what was reported before the dialog existed; without a total the bar keeps running
    // without a count.
    if (total_ > 0) report(done_, total_, text_);
    dialog_->show();
}

void WorkProgress::report(std::size_t done, std::size_t total, const QString& text) {
    // Reports still queued after a cancel would otherwise overwrite the "Stopping" text.
    if (cancelled_) return;
    done_ = done;
    total_ = total;
    text_ = text;
    if (!dialog_) return;
    // The bar counts in int; very large totals are scaled down.
    const std::size_t scale = total / INT_MAX + 1;
    // A total of 3,000,000,000 gives scale 2 and a maximum of 1,500,000,000. The maximum is at
    // least 1, since a range of 0 to 0 would bring back the bar without a count.
    bar_->setRange(0, static_cast<int>(std::max<std::size_t>(total / scale, 1)));
    // Capped at the total because QProgressBar ignores values outside its range.
    bar_->setValue(static_cast<int>(std::min(done, total) / scale));
    label_->setText(text);
    if (probe_) probe_(*dialog_);
}

void WorkProgress::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (dialog_) {
        label_->setText(QStringLiteral("Stopping after the current file..."));
        cancel_button_->setEnabled(false);
        // Escape or the close button has already hidden the dialog by the time rejected arrives,
        // so it is shown again.
        dialog_->show();
    }
    if (on_cancel_) on_cancel_();
}

} // namespace tessaly
