#pragma once

#include <memory>
#include <vector>

#include "back_function/journal/event_buffer.hpp"
#include "main/Page.hpp"
#include "main/PageWorker.hpp"

class QComboBox;
class QStackedWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QPushButton;
class QTimer;

namespace tessaly {

class HistoryView;
class UndoLastRun;

// The file-activity log: the journal's most recent events, newest first, with a filter,
// a details panel, undo and removal. It reads the event buffer only while it is on top. An undo
// is a recorded run (tool "journal") done on a worker, with progress and Cancel when it is long;
// "Undo last run" takes the newest such run back.
class LogsPage : public Page {
    Q_OBJECT
public:
    LogsPage(QWidget* parent, App* controller);
    ~LogsPage() override;

    void on_show() override;
    // While a row is selected or the pointer is over the table, new events do not move the rows;
    // they are counted in the "N new" line instead.
    bool rows_held() const;
    void on_hide() override;

    void load_logs();
    void filter_logs();
    void populate_log_table(const std::vector<journal::JournalEvent>& records);

    const std::vector<journal::JournalEvent>& log_data() const { return log_data_; }
    bool periodic_check_running() const;
    // Shows where the journal's events come from, in the line above the table.
    void update_source_line();
    HistoryView* history_view() const { return history_view_; }
    // Whether an undo of chosen rows or of the last run is under way.
    bool undo_busy() const;

    void set_progress_delay(int ms) { worker_.set_progress_delay(ms); }
    void set_progress_probe(WorkProgress::Probe probe) { worker_.set_progress_probe(std::move(probe)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _on_row_select();
    void _show_new_rows();
    // The events in the buffer that came after the newest row shown.
    std::size_t _count_new_rows() const;
    void _undo_action();
    void _finish_undo(const journal::UndoReport& report, const QString& record_problem);
    void _update_undo_buttons();
    void _delete_selected_log();
    void _select_all_logs();
    void _periodic_log_check();
    // Between the live log and the lasting history.
    void _show_history(bool shown);

    // The insertion counters of the selected rows, top first.
    std::vector<std::uint64_t> selected_ids() const;
    QString selected_numbers() const;

    std::vector<journal::JournalEvent> log_data_;
    std::uint64_t seen_changes_ = 0; // the buffer's change counter when log_data_ was copied
    QLineEdit* search_ = nullptr;
    QComboBox* action_filter_ = nullptr;
    QLabel* source_line_ = nullptr;
    QPushButton* new_rows_ = nullptr;
    std::uint64_t newest_shown_id_ = 0; // the highest insertion counter among the rows loaded
    bool pointer_over_table_ = false;
    QTableWidget* table_ = nullptr;
    QLabel* undo_status_ = nullptr;
    QGroupBox* details_ = nullptr;
    QPlainTextEdit* details_text_ = nullptr;
    QTimer* timer_ = nullptr;
    QStackedWidget* views_ = nullptr;
    HistoryView* history_view_ = nullptr;
    std::vector<QWidget*> live_buttons_;
    QPushButton* undo_button_ = nullptr;
    UndoLastRun* undo_last_run_ = nullptr;
    QPushButton* undo_last_button_ = nullptr;
    bool undoing_ = false;
    PageWorker worker_{this, this}; // last: stopped and joined before the widgets it reports to go
};

} // namespace tessaly
