#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "back_function/runs/run_plan.hpp"
#include "main/shell/PageWorker.hpp"

class QLabel;
class QPushButton;
class QWidget;

namespace tessaly {

namespace runs {
class RunStore;
}

// "Undo last run" of a tool page: on a worker it finds the newest run of the page's tool that was
// not undone and works out its undo, shows that in the preview dialog (what goes back, what is
// left alone and why), and on the user's word takes the run back on a worker, with progress and
// Cancel throughout.
class UndoLastRun : public QObject {
    Q_OBJECT
public:
    // `tool` names the runs of the page ("sorting", "renaming", ...); `on_busy` is told when an
    // undo starts and when it has ended, so the page can hold its own runs meanwhile.
    UndoLastRun(QWidget* page, std::string tool, std::shared_ptr<runs::RunStore> store,
                std::function<void(bool)> on_busy = {});
    ~UndoLastRun() override;

    // The page's button, named "undoLastRunButton".
    QPushButton* make_button();
    // A line, named "undoneStatus" and hidden until an undo has ended, that says the page's last
    // run was taken back; for pages without a status line of their own.
    QLabel* make_status_line();
    void start();
    bool busy() const { return busy_; }

    void set_progress_delay(int ms) { worker_.set_progress_delay(ms); }
    void set_progress_probe(WorkProgress::Probe probe) { worker_.set_progress_probe(std::move(probe)); }

Q_SIGNALS:
    // An undo ended that may have changed files. `outcome` says so in one line ("Undone by Undo last
    // run: 21 taken back"); `lines` tell each operation and what became of it.
    void undone(const QString& outcome, const QStringList& lines);

private:
    void set_busy(bool busy);
    void confirm(std::optional<runs::RunPlan> plan, const QString& heading);
    void tell(const QString& title, const QString& text, bool warning);

    QWidget* page_;
    const std::string tool_;
    std::shared_ptr<runs::RunStore> store_;
    std::function<void(bool)> on_busy_;
    QPushButton* button_ = nullptr;
    bool busy_ = false;
    PageWorker worker_{this, page_}; // stopped and joined by the destructor
};

} // namespace tessaly
