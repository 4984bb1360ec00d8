#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "back_function/vips/versions.hpp"
#include "main/shell/PageWorker.hpp"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tessaly {

namespace runs {
class RunStore;
}
namespace vips {
class Monitor;
}
class UndoLastRun;

// The versions of the chosen VIP file: the list (date, size, digest, which change made it, where),
// and what can be done with one: open it read-only in the system's viewer, compare a text version
// with the current file, restore it; for all files, verify the copies and edit the retention plan.
// Everything that reads or writes files runs on a worker; one at a time.
class VersionsPanel : public QWidget {
    Q_OBJECT
public:
    VersionsPanel(QWidget* parent, vips::Monitor& monitor, std::shared_ptr<runs::RunStore> store);
    ~VersionsPanel() override;

    // The file whose versions are shown; none clears the list.
    void show_file(const std::optional<QString>& path);
    // Lists the versions again, on the worker.
    void refresh();

    const vips::VersionList& versions() const { return list_; }
    bool busy() const { return busy_; }
    void set_progress_delay(int ms) { worker_.set_progress_delay(ms); }
    void set_progress_probe(WorkProgress::Probe probe) { worker_.set_progress_probe(std::move(probe)); }

Q_SIGNALS:
    // The history of `path` grew (a restore, a verify's finding).
    void history_changed(const QString& path);
    // A listing, restore, verify or prune ended.
    void work_done();

private:
    void _build();
    void _show_list(vips::VersionList list);
    void _update_buttons();
    std::optional<vips::Version> _chosen() const;
    config::Json _record() const;
    void _run(PageWorker::Work work);
    void _add_history(const std::string& path, const std::vector<std::string>& events);
    void _open_version();
    void _compare_version();
    void _restore_version();
    void _verify_backups();
    void _edit_retention();
    void _prune_now();

    vips::Monitor& monitor_;
    std::shared_ptr<runs::RunStore> store_;
    std::optional<QString> file_;
    vips::VersionList list_;
    bool busy_ = false;
    std::unique_ptr<QTemporaryDir> open_copies_; // read-only copies handed to the viewer

    QTreeWidget* list_view_ = nullptr;
    QLabel* space_label_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* compare_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QPushButton* verify_button_ = nullptr;
    QPushButton* retention_button_ = nullptr;
    QPushButton* prune_button_ = nullptr;
    UndoLastRun* undo_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    PageWorker worker_{this, this}; // declared last: stopped and joined before the widgets go
};

} // namespace tessaly
