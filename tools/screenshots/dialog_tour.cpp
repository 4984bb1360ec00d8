#include "tools/screenshots/dialog_tour.hpp"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "back_function/journal/event_buffer.hpp"
#include "main/shell/App.hpp"
#include "main/sorting/GroupsManager.hpp"
#include "main/sorting/SortingPage.hpp"

namespace {

// The screen's pixels where the window is: the dialogs lie over it.
void shoot(const QWidget& window, const QString& path) {
    const qreal ratio = window.devicePixelRatioF();
    const QRect frame = window.frameGeometry();
    const QString crop = QStringLiteral("%1x%2+%3+%4")
                             .arg(qRound(frame.width() * ratio))
                             .arg(qRound(frame.height() * ratio))
                             .arg(qRound(frame.x() * ratio))
                             .arg(qRound(frame.y() * ratio));
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 QStringLiteral("-crop"), crop, path});
    std::printf("%s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
}

// One picture: `open` brings up what is shown; a preview dialog is waited for, pictured and
// closed (`accept` presses its button that goes on); without `dialog` the window is pictured.
struct Shot {
    QString file;
    std::function<void()> open;
    bool dialog = true;
    bool accept = false;
};

class Tour : public QObject {
public:
    Tour(tessaly::App& app, QString out, std::vector<Shot> shots, std::function<void()> done)
        : QObject(&app), app_(app), out_(std::move(out)), shots_(std::move(shots)), done_(std::move(done)) {
        poll_.setInterval(200);
        connect(&poll_, &QTimer::timeout, this, [this] { look(); });
    }

    void next() {
        if (index_ == shots_.size()) {
            done_();
            return;
        }
        waited_ = 0;
        const Shot& shot = shots_[index_];
        // The opening click may start a modal loop: it comes from a timer, so that the poll runs.
        QTimer::singleShot(0, this, [open = shot.open] { open(); });
        poll_.start();
    }

private:
    void look() {
        const Shot& shot = shots_[index_];
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        ++waited_;
        if (dialog && dialog->objectName() != QStringLiteral("runPreviewDialog")) {
            // A message on the way (an outcome, a warning) is closed.
            dialog->reject();
            return;
        }
        if (shot.dialog && !dialog && waited_ < 75) return;
        if (!shot.dialog && waited_ < 8) return;
        poll_.stop();
        shoot(app_, out_ + "/" + shot.file + ".png");
        if (dialog) {
            if (shot.accept)
                dialog->accept();
            else
                dialog->reject();
        }
        ++index_;
        QTimer::singleShot(1500, this, [this] { next(); });
    }

    tessaly::App& app_;
    QString out_;
    std::vector<Shot> shots_;
    std::function<void()> done_;
    QTimer poll_;
    std::size_t index_ = 0;
    int waited_ = 0;
};

void click(tessaly::App& app, const char* page, const char* button) {
    // Shown again, a page reloads and forgets its selection.
    if (app.current_frame_name != QString::fromLatin1(page)) app.show_frame(QString::fromLatin1(page));
    if (auto* b =
            app.frames.value(QString::fromLatin1(page))->findChild<QPushButton*>(QString::fromLatin1(button)))
        b->click();
}

} // namespace

void run_dialog_tour(tessaly::App& app, const QString& out, const std::filesystem::path& home,
                     std::function<void()> done) {
    using tessaly::config::Json;
    // A desktop with icons for the desktop rules to place.
    std::filesystem::create_directories(home / "Desktop");
    for (const char* name :
         {"Quarterly report.pdf", "Holiday clip.mp4", "screenshot 2026-12-20.png", "desk_pic.jpg"})
        std::ofstream(home / "Desktop" / name) << name;
    // And a file for the automation's pass to move.
    std::ofstream(home / "Downloads" / "Invoice 2024-06.pdf") << "%PDF-1.4 invoice";
    auto* sorting = app.page<tessaly::SortingPage>(QStringLiteral("SortingPage"));
    // A catch-all group gives the preview a caution and long reasons.
    Json groups = sorting->groups_manager()->get_groups();
    groups.push_back({{"name", "Everything remaining"},
                      {"destination", (home / "Pictures" / "Inbox" / "Rest").string()},
                      {"criteria", Json::array()}});
    sorting->groups_manager()->set_groups(groups);
    std::vector<Shot> shots{
        {"preview-sorting", [&app] { click(app, "SortingPage", "startSortingButton"); }, true, true},
        {"preview-undo", [&app] { click(app, "SortingPage", "undoLastRunButton"); }, true, true},
        // The page then says that its run was taken back.
        {"sorting-undone", [] {}, false},
        {"preview-automation",
         [&app] {
             app.show_frame(QStringLiteral("AutomationPage"));
             auto* list =
                 app.frames.value(QStringLiteral("AutomationPage"))->findChild<QTreeWidget*>("folderList");
             if (list && list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
             click(app, "AutomationPage", "previewPassButton");
         }},
        {"preview-desktop", [&app] { click(app, "DesktopPage", "previewRunButton"); }},
        {"logs-held",
         [&app, home] {
             app.show_frame(QStringLiteral("LogsPage"));
             auto* table = app.frames.value(QStringLiteral("LogsPage"))->findChild<QTableWidget*>("logTable");
             if (table && table->rowCount() > 1) table->selectRow(1);
             const double now =
                 std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
             tessaly::journal::event_buffer().add_event({"20-12-26 10:12:40", "created",
                                                         (home / "Desktop" / "desk_pic.jpg").string(),
                                                         std::nullopt, now, 106},
                                                        false);
         },
         false},
        {"settings", [&app] { app.show_frame(QStringLiteral("SettingsMenu")); }, false},
        {"renaming", [&app] { app.show_frame(QStringLiteral("RenamingMenu")); }, false},
    };
    auto* tour = new Tour(app, out, std::move(shots), std::move(done));
    tour->next();
}
