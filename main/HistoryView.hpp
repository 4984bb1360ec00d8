#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "back_function/history/history_query.hpp"
#include "back_function/history/history_row.hpp"
#include "back_function/history/history_undo.hpp"
#include "main/PageWorker.hpp"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tessaly::history {
class HistoryRecorder;
}

namespace tessaly::runs {
class RunStore;
}

namespace tessaly {

// The lasting history on the Logs page: search by name or path text, kind and time range,
// newest first, a page at a time; undo of chosen rows with the journal's own undo; export of
// every row the search finds. Searches, undo and export run on threads of their own; an undo is a
// recorded run (tool "journal"), with progress and Cancel when it is long.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t PAGE_SIZE = 200;

    explicit HistoryView(QWidget* parent);
    ~HistoryView() override;

    // The file to search and the recorder whose state the status line tells (either may be missing).
    void set_source(std::filesystem::path file, std::shared_ptr<history::HistoryRecorder> recorder);
    // The line that says when the history is off, and why; the page places it.
    QLabel* status_line() const { return status_line_; }
    // While the page is shown, the status line follows the recorder.
    void set_active(bool active);

    // Searches anew with the controls' values, from the newest rows.
    void search();
    bool busy() const { return searching_ || working_; }
    bool undoing() const { return undoing_; }
    // The record the undos go into; without one they are not recorded.
    void set_run_store(std::shared_ptr<runs::RunStore> store) { run_store_ = std::move(store); }
    // The page holds the undo while another of its undos is under way.
    void set_undo_allowed(bool allowed);
    // Searches again once the changes just made have reached the history, when the view is shown.
    void search_soon();
    void set_progress_delay(int ms) { work_worker_.set_progress_delay(ms); }
    void set_progress_probe(WorkProgress::Probe probe) { work_worker_.set_progress_probe(std::move(probe)); }
    const std::vector<history::HistoryRow>& rows() const { return rows_; }
    history::HistoryQuery query() const;

Q_SIGNALS:
    void results_shown();
    void work_started();
    void work_finished();

private:
    QLayout* build_filters();
    QLayout* build_actions();
    void build_table();
    void _run(std::optional<std::int64_t> before_id);
    void _show_results(std::uint64_t generation, std::vector<history::HistoryRow> rows, std::string error);
    void _older();
    void _newer();
    void _undo();
    void _finish_undo(const history::UndoOutcome& outcome, std::size_t changes, const QString& problem);
    void _export();
    void _on_range_changed();
    void _update_status();
    void _set_working(bool working);
    std::vector<history::HistoryRow> selected_rows() const;

    std::filesystem::path file_;
    std::weak_ptr<history::HistoryRecorder> recorder_; // the program's, which ends with its services
    std::vector<history::HistoryRow> rows_;
    std::vector<std::optional<std::int64_t>> pages_; // where each page shown so far starts
    bool more_ = false;
    bool searching_ = false, working_ = false, undoing_ = false;
    bool undo_allowed_ = true;
    std::shared_ptr<runs::RunStore> run_store_;
    std::uint64_t generation_ = 0;
    std::uint64_t status_change_ = 0;

    QLineEdit* search_ = nullptr;
    QComboBox* kind_ = nullptr;
    QComboBox* range_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QLabel* page_label_ = nullptr;
    QLabel* status_line_ = nullptr;
    QPushButton* newer_ = nullptr;
    QPushButton* older_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* export_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTimer* typing_ = nullptr;
    QTimer* status_timer_ = nullptr;

    // Last, so that they end before the widgets they report to.
    PageWorker search_worker_{this, this}, work_worker_{this, this};
};

} // namespace tessaly
