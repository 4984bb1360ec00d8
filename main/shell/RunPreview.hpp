#pragma once

#include <QString>
#include <QStringList>

#include "back_function/runs/run_plan.hpp"

class QWidget;

namespace tessaly {

// A plan's cautions, then its totals, one per line, as the preview dialog shows them above its list.
QString preview_summary(const runs::RunPlan& plan);
// One row per operation, then one per file that stays: action, source, destination or new name,
// why; the cells split by tabs.
QStringList preview_rows(const runs::RunPlan& plan);
// Shows the plan in the preview dialog, `heading` above its summary; true when the user chose
// `accept` (empty: the dialog only informs).
bool show_plan(QWidget* parent, const QString& title, const runs::RunPlan& plan, const QString& accept,
               const QString& heading = {});

} // namespace tessaly
