/*
 * Turns a run's plan into the plain text that the preview dialog takes: one string of summary
 * lines and a list of tab-separated rows. show_plan builds both, puts any heading in front of the
 * summary and returns the dialog's answer.
 */
#include "main/shell/RunPreview.hpp"

#include "back_function/runs/run_report.hpp"
#include "main/shell/Dialogs.hpp"

namespace tessaly {
namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Tabs and line breaks in a name would shift the cells.
QString cell(const std::string& s) {
    QString out = text(s);
    out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

} // namespace

QString preview_summary(const runs::RunPlan& plan) {
    QStringList lines;
    // RunPreviewDialog recognises cautions by this prefix, so the two must change together. It
    // takes the lines before the first caution as the heading and the other lines after it as the
    // totals, which is why cautions come first.
    for (const auto& caution : plan.cautions)
        lines << QStringLiteral("Caution: ") + text(caution);
    for (const auto& line : runs::totals_lines(runs::plan_totals(plan)))
        lines << text(line);
    return lines.join(QLatin1Char('\n'));
}

QStringList preview_rows(const runs::RunPlan& plan) {
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(plan.operations.size() + plan.kept.size()));
    for (const auto& op : plan.operations) {
        QString why = cell(op.label);
        // Label "Copy" and reason "newer" give "Copy: newer"; without a label the reason stands
        // alone.
        if (!op.reason.empty()) why += (why.isEmpty() ? QString() : QStringLiteral(": ")) + cell(op.reason);
        // A trashed file gets an empty destination cell rather than none, so that its reason stays
        // in the fourth column.
        const QString target = op.kind == runs::OperationKind::Trash ? QString() : cell(op.target);
        rows << QStringList{text(runs::action_words(op.kind)), cell(op.source), target, why}.join(
            QLatin1Char('\t'));
    }
    for (const auto& kept : plan.kept)
        rows << QStringList{QStringLiteral("stays"), cell(kept.path), QString(), cell(kept.reason)}.join(
            QLatin1Char('\t'));
    return rows;
}

bool show_plan(QWidget* parent, const QString& title, const runs::RunPlan& plan, const QString& accept,
               const QString& heading) {
    const QString summary = preview_summary(plan);
    return dialogs::preview(parent, title,
                            heading.isEmpty() ? summary : heading + QLatin1Char('\n') + summary,
                            preview_rows(plan), accept);
}

} // namespace tessaly
