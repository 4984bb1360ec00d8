#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace tessaly {

// The progress of a run on a worker thread: a window-modal dialog that appears only once the run
// has lasted `delay_ms`, so quick runs show nothing. The worker's reports reach it as queued calls
// on the GUI thread; Cancel (or closing the dialog) calls `on_cancel`, which asks the worker to
// stop between two files. Built from plain widgets: QProgressDialog re-enters the event loop on
// every value when it is modal.
class WorkProgress : public QObject {
    Q_OBJECT
public:
    // Told of the dialog after each report it shows; tests watch and drive it through this.
    using Probe = std::function<void(QDialog&)>;

    WorkProgress(QWidget* parent, const QString& title, const QString& first_text, int delay_ms,
                 std::function<void()> on_cancel, Probe probe = {});
    ~WorkProgress() override;

    void report(std::size_t done, std::size_t total, const QString& text);
    bool cancelled() const { return cancelled_; }

private:
    void show_dialog();
    void cancel();

    QWidget* parent_;
    QString title_;
    QString text_;
    std::size_t done_ = 0, total_ = 0;
    std::function<void()> on_cancel_;
    Probe probe_;
    bool cancelled_ = false;
    QTimer* delay_ = nullptr;
    std::unique_ptr<QDialog> dialog_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

// Spaces a worker's progress reports so that a run over many small files does not flood the GUI
// thread's queue: a report is due at the first call, then at most every `interval`.
class ReportPacer {
public:
    explicit ReportPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(30))
        : interval_(interval) {}

    bool due() {
        const auto now = std::chrono::steady_clock::now();
        if (started_ && now - last_ < interval_) return false;
        started_ = true;
        last_ = now;
        return true;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
    bool started_ = false;
};

} // namespace tessaly
