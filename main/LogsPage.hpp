#pragma once

#include <vector>

#include "back_function/journal/event_buffer.hpp"
#include "main/Page.hpp"

class QComboBox;
class QStackedWidget;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTimer;

namespace tessaly {

class HistoryView;

// The file-activity log: the journal's most recent events, newest first, with a filter,
// a details panel, undo and removal. It reads the event buffer only while it is on top.
class LogsPage : public Page {
    Q_OBJECT
public:
    LogsPage(QWidget* parent, App* controller);

    void on_show() override;
    void on_hide() override;

    void load_logs();
    void filter_logs();
    void populate_log_table(const std::vector<journal::JournalEvent>& records);

    const std::vector<journal::JournalEvent>& log_data() const { return log_data_; }
    bool periodic_check_running() const;
    // Shows where the journal's events come from, in the line above the table.
    void update_source_line();
    HistoryView* history_view() const { return history_view_; }

private:
    void _on_row_select();
    void _undo_action();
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
    QTableWidget* table_ = nullptr;
    QLabel* undo_status_ = nullptr;
    QGroupBox* details_ = nullptr;
    QPlainTextEdit* details_text_ = nullptr;
    QTimer* timer_ = nullptr;
    QStackedWidget* views_ = nullptr;
    HistoryView* history_view_ = nullptr;
    std::vector<QWidget*> live_buttons_;
};

} // namespace tessaly
