/*
 * Turns one click into a preview worked out away from the GUI thread. start() gathers the page's
 * config, the desktop folder and the heading, hands copies to worker_, and the job posts its
 * outcome back to be shown as a plan or a warning. busy_ links the two halves: it is set before
 * the job starts and cleared by whichever posted closure runs, so a second start() in between
 * returns at once.
 */
#include "main/desktop/DesktopPreview.hpp"

#include <QPushButton>
#include <QWidget>

#include <exception>
#include <filesystem>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/desktop/desktop_config.hpp"
#include "back_function/desktop/organize.hpp"
#include "back_function/desktop/organize_plan.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/RunPreview.hpp"

namespace tessaly {
namespace {

const QString TITLE = QStringLiteral("Preview");

} // namespace

DesktopPreview::DesktopPreview(QWidget* page, std::function<config::Json()> current_config)
    : QObject(page), page_(page), current_config_(std::move(current_config)) {}

// The job and the closures it posts hold `this`, so the worker has to end before the members they
// use are destroyed.
DesktopPreview::~DesktopPreview() {
    worker_.stop();
}

QPushButton* DesktopPreview::make_button() {
    button_ = new QPushButton(TITLE, page_);
    button_->setObjectName(QStringLiteral("previewRunButton"));
    button_->setToolTip(QStringLiteral("Shows what a run of these rules would do now, without doing it"));
    connect(button_, &QPushButton::clicked, this, &DesktopPreview::start);
    return button_;
}

// The posted closures call this with false before opening a dialog, so the progress is closed
// before the plan or warning appears. button_ is null until make_button() has run, and start()
// works without it.
void DesktopPreview::set_busy(bool busy) {
    busy_ = busy;
    if (button_) button_->setEnabled(!busy);
    if (!busy) worker_.close_progress();
}

void DesktopPreview::start() {
    if (busy_) return;
    set_busy(true);
    const config::Json config = current_config_();
    // Asked here: the desktop folder comes from Qt's reading of the user's folders.
    const std::filesystem::path folder = platform::desktop_folder();
    // When read_enabled gives no value, sorting counts as off. That only adds a line to the
    // heading; the plan is worked out either way.
    const bool enabled =
        desktop::read_enabled(config.value("desktop_settings", config::Json::object())).value_or(false);
    QString heading = QStringLiteral("One run with the rules and zones as this page shows them, on %1. "
                                     "Nothing is changed now.")
                          .arg(QString::fromStdString(common::to_utf8(folder)));
    if (!enabled)
        heading += QStringLiteral("\nDesktop sorting is off: no run happens until it is switched on.");
    // The inputs are captured by value, the factory included, so the job does not read members
    // that the GUI thread may change meanwhile. `this` is used only inside the posted closures.
    worker_.start(
        TITLE, QStringLiteral("Looking at the desktop..."),
        [this, config, folder, heading, factory = list_view_factory_](PageWorker::Job& job) {
            desktop::DesktopPlanOptions options;
            options.stop = job.stop_token();
            // As the supervisor's run would: a file still being written waits for a later one.
            options.unchanged = desktop::unchanged_time_of(config);
            options.progress = [&](std::size_t done, std::size_t total) {
                job.report_paced(done, total,
                                 [&] { return QStringLiteral("Rule %1 of %2").arg(done).arg(total); });
            };
            try {
                const auto view = factory ? factory()
                                          : platform::make_desktop_list_view(
                                                [](std::string_view line) { common::print_line(line); });
                auto plan = std::make_shared<runs::RunPlan>(
                    desktop::plan_desktop_run(config, *view, folder, options));
                // A stopped run posts too: without it busy_ would stay true and the button
                // disabled. The shared pointer keeps the plan alive after the job's own scope has
                // ended.
                job.post([this, plan, heading, stopped = job.stop_requested()] {
                    set_busy(false);
                    if (!stopped) show_plan(page_, TITLE, *plan, QString(), heading);
                });
            } catch (const std::exception& e) {
                const QString why = QString::fromUtf8(e.what());
                job.post([this, why] {
                    set_busy(false);
                    dialogs::warning(page_, TITLE,
                                     QStringLiteral("The preview cannot be worked out: %1.").arg(why));
                });
            } catch (...) {
                job.post([this] {
                    set_busy(false);
                    dialogs::warning(page_, TITLE, QStringLiteral("The preview cannot be worked out."));
                });
            }
        });
}

} // namespace tessaly
