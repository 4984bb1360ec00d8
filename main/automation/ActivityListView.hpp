#pragma once

#include <QWidget>

#include <deque>
#include <memory>

#include "back_function/automation/activity_log.hpp"

class QTreeWidget;

namespace tessaly {

// The Automation page's list of what the workers did: the last 200 actions, newest first, with
// time, folder, rule, action, file and result; failures are marked. It follows the activity log
// live (each record is handed to the GUI thread) and "Clear" empties both.
class ActivityListView : public QWidget {
    Q_OBJECT
public:
    ActivityListView(QWidget* parent, std::shared_ptr<automation::ActivityLog> log);
    ~ActivityListView() override;

    int rows() const;

private:
    void add_row(const automation::Activity& activity);
    void _clear();

    std::shared_ptr<automation::ActivityLog> log_;
    QTreeWidget* list_ = nullptr;
    std::deque<automation::Activity> shown_; // what each row shows, in the rows' order
};

} // namespace tessaly
