#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "back_function/common/service_host.hpp"

class QStackedLayout;
class QSystemTrayIcon;

namespace tessaly {

class AboutDialog;
namespace automation {
class ActivityLog;
class FolderList;
} // namespace automation
namespace desktop {
class DesktopConfig;
}
namespace history {
class HistoryRecorder;
}
namespace runs {
class RunStore;
}
namespace vips {
class Monitor;
}

class Page;

// Start-up cannot go on (a missing theme or tile image); the process ends with the message.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AppOptions {
    bool start_services = true; // tests build the window without the background services
    bool show_tray = true;
    // Build only the start page in the constructor and the other pages (then the services) as
    // soon as the event loop runs, so the window appears without waiting for every page.
    bool defer_pages = false;
    // The journal's readers in this program rather than the journal service (root with --allow-root).
    bool journal_in_process = false;
};

// The program's single top-level window. It owns the pages, the tray icon and the services.
class App : public QWidget {
    Q_OBJECT
public:
    explicit App(AppOptions options = {});
    ~App() override;

    void show_frame(const QString& page_name);
    // Adds a page to the registry and the stack; the constructor registers every page once.
    void register_frame(const QString& name, Page* page);
    void hide_window();
    // Starts with the window hidden and the tray icon up. When no tray shows up within `wait`
    // (a session still coming up), the window is shown after all: nothing else could bring it up.
    void start_in_tray(std::chrono::milliseconds wait = std::chrono::seconds(10));
    void quit_app();
    // Shows "About Tessaly", one dialog however often it is asked for.
    void show_about();
    void setup_tray_icon();
    void navigate_from_tray(const QString& page_name);
    // Takes the icon out of the tray, shows the window after 100 ms and a fresh icon after 200 ms.
    void show_window();
    bool get_desktop_sorting_state() const;
    void toggle_desktop_sorting_from_tray();
    bool get_automation_state();
    void toggle_automation_from_tray();
    // The tray image when "bin/main_icon.png" cannot be read: "bin/Sort.png", else a drawn square.
    static QImage create_fallback_icon();
    // Reports a failed start on stderr and, when a display can show it, in a message box, since
    // a program started from the menu has no terminal.
    static void report_startup_failure(const QString& message, bool show_box);

    // Asks the background services to stop; false when one did not end within the deadline.
    bool stop_services();
    // The recorder of the lasting history, from the start of the services until they stop.
    std::shared_ptr<history::HistoryRecorder> history() const { return history_; }
    // The record of runs that every page records into; opened on first use.
    std::shared_ptr<runs::RunStore> run_store() const { return run_store_; }
    // The VIP files and their monitoring loop, which the VIPs page shows and switches.
    std::shared_ptr<vips::Monitor> vips_monitor() const { return vips_monitor_; }

    QMap<QString, Page*> frames;
    std::optional<QString> current_frame_name;
    QSystemTrayIcon* icon = nullptr;

    template <class P> P* page(const QString& name) const { return qobject_cast<P*>(frames.value(name)); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    template <class P> void add_page(const QString& name);
    // Builds the pages after the start page, in their order; runs once.
    void build_remaining_pages();
    // The rest of the start: every page, then the services; runs once.
    void finish_start();
    void load_theme();
    void start_services();
    // The first window fits the screen's available area, shrunk and centred when it must.
    void fit_to_screen();
    // What the window's frame adds to its size: the window manager's once known, else an estimate.
    QSize frame_allowance() const;
    void restore_window();
    void setup_keyboard();
    void start_history();
    bool fitted_to_frame_ = false;

    bool quitting_ = false; // the close events of a quit are accepted
    bool pages_built_ = false;
    bool services_started_ = false;
    AppOptions options_;
    QWidget* container_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QByteArray placement_; // the place, size and state the window had when it was hidden
    QPointer<AboutDialog> about_;
    // The settings models that a page and the tray share; the pages hold them too, so a page
    // that saves while it is destroyed still finds its model.
    std::shared_ptr<automation::FolderList> automation_folders_;
    std::shared_ptr<automation::ActivityLog> automation_activity_; // the workers record, the page shows
    std::shared_ptr<desktop::DesktopConfig> desktop_config_;
    common::ServiceHost services_;
    std::shared_ptr<history::HistoryRecorder> history_;
    std::shared_ptr<runs::RunStore> run_store_;
    std::shared_ptr<vips::Monitor> vips_monitor_;
};

} // namespace tessaly
