#include "main/shell/App.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStackedLayout>
#include <QSystemTrayIcon>
#include <QStyle>
#include <QTimer>

#include <cstdio>

#include "back_function/automation/activity_log.hpp"
#include "back_function/automation/folder_list.hpp"
#include "back_function/automation/manager.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/desktop/desktop_config.hpp"
#include "back_function/desktop/supervisor.hpp"
#include "back_function/history/history_recorder.hpp"
#include "back_function/history/history_settings.hpp"
#include "back_function/journal/journal_source.hpp"
#include "back_function/journal/monitor.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/vips/monitor.hpp"
#include "main/shell/AboutDialog.hpp"
#include "main/automation/AutomationPage.hpp"
#include "main/desktop/DesktopPage.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/FillerPage.hpp"
#include "main/logs/LogsPage.hpp"
#include "main/renaming/RenamingMenu.hpp"
#include "main/shell/ReturnActivatesButtons.hpp"
#include "main/settings/SettingsMenu.hpp"
#include "main/sorting/SortingPage.hpp"
#include "main/shell/StartPage.hpp"
#include "main/shell/Theme.hpp"
#include "main/vips/VIPsPage.hpp"
#include "platform/process_identity.hpp"

namespace tessaly {

namespace {
QString resource(const char* relative) {
    return QString::fromStdString(common::resource_path(relative));
}
// The VIP loop records the pruning of its retention plans where every page records its runs.
vips::MonitorOptions vips_options(std::shared_ptr<runs::RunStore> store) {
    vips::MonitorOptions options;
    options.runs = std::move(store);
    return options;
}

} // namespace

App::App(AppOptions options)
    : options_(options), automation_folders_(std::make_shared<automation::FolderList>()),
      automation_activity_(std::make_shared<automation::ActivityLog>()),
      desktop_config_(std::make_shared<desktop::DesktopConfig>()),
      run_store_(std::make_shared<runs::RunStore>(runs::RunStore::default_file())),
      vips_monitor_(std::make_shared<vips::Monitor>(vips_options(run_store_))) {
    platform::set_app_user_model_id("corvendi.tessaly.ver1.0");

    const QIcon window_icon(resource("bin/main_icon.ico"));
    if (!window_icon.isNull()) setWindowIcon(window_icon);
    setWindowTitle(QStringLiteral("Tessaly"));
    resize(1000, 600);
    setMinimumSize(800, 500);
    fit_to_screen();
    setObjectName(QStringLiteral("App"));
    setup_keyboard();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("container"));
    container_->setAttribute(Qt::WA_StyledBackground, true);
    grid->addWidget(container_, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    stack_ = new QStackedLayout(container_);

    // The theme comes before the pages so that each widget is styled once as it is made, rather
    // than every widget of every page again afterwards.
    load_theme();

    // Pages may read their configuration files while being built, so this order is also the load order.
    add_page<StartPage>(QStringLiteral("StartPage"));
    if (!options.defer_pages) build_remaining_pages();

    show_frame(QStringLiteral("StartPage"));
    if (options.show_tray) setup_tray_icon();
    if (options.defer_pages)
        QTimer::singleShot(0, this, &App::finish_start);
    else
        finish_start();
}

QSize App::frame_allowance() const {
    const QSize known = frameGeometry().size() - geometry().size();
    if (known.width() > 0 || known.height() > 0) return known;
    // Not framed yet: the style's title bar and borders stand in for the window manager's.
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    return {2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * border};
}

void App::fit_to_screen() {
    const QScreen* display = screen();
    if (!display) return;
    const QRect available = display->availableGeometry();
    if (available.isEmpty()) return;
    // The title bar counts too: without it a window of the whole height has its bottom off screen.
    const QSize frame = frame_allowance();
    const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
    setMinimumSize(minimumSize().boundedTo(room));
    if (room.width() >= width() && room.height() >= height()) return;
    const QSize fitted = size().boundedTo(room);
    resize(fitted);
    // From the corner, not QRect::center(), which lies half a pixel up and left of the middle; a
    // window's position is its frame's.
    move(available.topLeft() + QPoint((available.width() - fitted.width() - frame.width()) / 2,
                                      (available.height() - fitted.height() - frame.height()) / 2));
}

void App::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fitted_to_frame_) return;
    fitted_to_frame_ = true;
    // The window manager tells the real frame only once the window is on screen; a size the user
    // or the saved window state chose meanwhile stays.
    QTimer::singleShot(250, this, [this, first = size()] {
        if (size() == first && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            fit_to_screen();
    });
}

void App::setup_keyboard() {
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setObjectName(QStringLiteral("quitShortcut"));
    connect(quit, &QShortcut::activated, this, &App::quit_app);
    QCoreApplication::instance()->installEventFilter(new ReturnActivatesButtons(this));
}

void App::finish_start() {
    build_remaining_pages();
    if (services_started_) return;
    services_started_ = true;
    if (options_.start_services) start_services();
}

void App::build_remaining_pages() {
    if (pages_built_) return;
    pages_built_ = true;
    add_page<SortingPage>(QStringLiteral("SortingPage"));
    add_page<FillerPage>(QStringLiteral("FillerPage"));
    add_page<RenamingMenu>(QStringLiteral("RenamingMenu"));
    add_page<LogsPage>(QStringLiteral("LogsPage"));
    register_frame(QStringLiteral("DesktopPage"),
                   new DesktopPage(container_, this, nullptr, desktop_config_));
    register_frame(QStringLiteral("AutomationPage"),
                   new AutomationPage(container_, this, automation_folders_, automation_activity_));
    add_page<SettingsMenu>(QStringLiteral("SettingsMenu"));
    register_frame(QStringLiteral("VIPsPage"), new VIPsPage(container_, this, vips_monitor_));
}

App::~App() {
    stop_services();
}

template <class P> void App::add_page(const QString& name) {
    register_frame(name, new P(container_, this));
}

void App::register_frame(const QString& name, Page* page) {
    page->setObjectName(name);
    frames.insert(name, page);
    stack_->addWidget(page);
}

void App::show_frame(const QString& page_name) {
    // A page asked for before the deferred pages were built brings them all in now.
    if (!frames.contains(page_name)) build_remaining_pages();
    Page* page = frames.value(page_name);
    if (!page) return;
    if (current_frame_name) {
        if (Page* current = frames.value(*current_frame_name)) current->on_hide();
    }
    page->on_show();
    stack_->setCurrentWidget(page);
    page->raise();
    current_frame_name = page_name;
}

void App::load_theme() {
    QString sheet;
    try {
        sheet = theme::load(resource("bin/azure.qss"));
    } catch (const std::runtime_error& e) {
        throw StartupError(e.what());
    }
    if (auto* app = qobject_cast<QApplication*>(QApplication::instance())) app->setStyleSheet(sheet);
}

void App::start_history() {
    history::HistoryRecorder::Options options;
    options.file = history::default_history_file();
    options.retention = history::HistorySettings().load();
    history_ = std::make_shared<history::HistoryRecorder>(options);
    journal::event_buffer().set_observer(history_);
}

void App::start_services() {
    // The history first, so that it sees the journal's first event.
    start_history();
    // The background services start in this order once every page exists; none waits for another.
    journal::JournalOptions journal_options;
    journal_options.in_process = options_.journal_in_process;
    services_.start("journal monitor",
                    [journal_options](std::stop_token st) { journal::run_journal(st, journal_options); });
    services_.start("automation", [activity = automation_activity_, runs = run_store_](std::stop_token st) {
        automation::ManagerOptions options;
        options.worker.activity = activity;
        options.worker.runs = runs;
        automation::start_manager(st, "automation_config.json", options);
    });
    services_.start("desktop supervisor", [](std::stop_token st) { desktop::config_manager_loop(st); });
}

bool App::stop_services() {
    const bool ended = services_.stop_all(std::chrono::milliseconds(900));
    // After the journal: the recorder writes what it still holds, then ends.
    journal::event_buffer().set_observer(nullptr);
    history_.reset();
    return ended;
}

void App::hide_window() {
    if (isVisible()) placement_ = saveGeometry();
    hide();
}

void App::start_in_tray(std::chrono::milliseconds wait) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) return;
    QTimer::singleShot(wait, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable() || isVisible() || quitting_) return;
        common::print_line("No system tray has appeared, so the window is shown.");
        show();
    });
}

void App::restore_window() {
    if (isHidden()) {
        if (!placement_.isEmpty()) restoreGeometry(placement_);
        show();
    }
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void App::show_about() {
    if (!about_) {
        about_ = new AboutDialog(this, QString::fromStdString(journal::journal_source_line()));
        about_->setAttribute(Qt::WA_DeleteOnClose);
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void App::report_startup_failure(const QString& message, bool show_box) {
    std::fprintf(stderr, "Tessaly cannot start: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (show_box) dialogs::error(nullptr, QStringLiteral("Tessaly cannot start"), message);
}

void App::quit_app() {
    quitting_ = true;
    if (icon) icon->hide();
    hide();
    QApplication::quit();
}

void App::closeEvent(QCloseEvent* event) {
    // Qt closes every window on quit; only those close events end the window.
    if (quitting_) {
        event->accept();
        return;
    }
    event->ignore();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could never be shown or ended again.
        common::print_line("No system tray is available, so closing the window ends Tessaly.");
        quit_app();
        return;
    }
    hide_window();
}

QImage App::create_fallback_icon() {
    QImage sort(resource("bin/Sort.png"));
    if (!sort.isNull()) return sort;
    QImage drawn(64, 64, QImage::Format_RGB32);
    drawn.fill(QColor(100, 100, 255));
    QPainter painter(&drawn);
    painter.fillRect(QRect(QPoint(16, 16), QPoint(48, 48)), QColor(255, 255, 255));
    return drawn;
}

void App::setup_tray_icon() {
    QImage image(resource("bin/main_icon.png"));
    if (image.isNull()) image = create_fallback_icon();
    if (icon) {
        icon->hide();
        icon->deleteLater();
    }
    icon = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image)), this);
    icon->setObjectName(QStringLiteral("trayIcon"));
    icon->setToolTip(QStringLiteral("Tessaly"));

    // The menu belongs to the icon, so each new icon brings a fresh menu.
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("trayMenu"));
    connect(icon, &QObject::destroyed, menu, &QObject::deleteLater);
    const auto entry = [this](QMenu* parent, const QString& text, const QString& page) {
        connect(parent->addAction(text), &QAction::triggered, this,
                [this, page] { navigate_from_tray(page); });
    };
    auto* open = menu->addAction(QStringLiteral("Tessaly"));
    menu->setDefaultAction(open);
    connect(open, &QAction::triggered, this, &App::show_window);
    menu->addSeparator();
    entry(menu, QStringLiteral("Sorting"), QStringLiteral("SortingPage"));
    entry(menu, QStringLiteral("Renaming"), QStringLiteral("RenamingMenu"));
    entry(menu, QStringLiteral("Log"), QStringLiteral("LogsPage"));

    QMenu* automation = menu->addMenu(QStringLiteral("Automatization"));
    entry(automation, QString::fromUtf8("Open автоматизацію"), QStringLiteral("AutomationPage"));
    QAction* all_folders = automation->addAction(QStringLiteral("Enable all folders"));
    all_folders->setCheckable(true);
    connect(all_folders, &QAction::triggered, this, [this] { toggle_automation_from_tray(); });

    QMenu* desktop = menu->addMenu(QStringLiteral("Desktop"));
    entry(desktop, QStringLiteral("Open desktop"), QStringLiteral("DesktopPage"));
    QAction* sorting = desktop->addAction(QStringLiteral("Enable sorting"));
    sorting->setCheckable(true);
    connect(sorting, &QAction::triggered, this, [this] { toggle_desktop_sorting_from_tray(); });

    menu->addSeparator();
    entry(menu, QStringLiteral("VIPs"), QStringLiteral("VIPsPage"));
    menu->addSeparator();
    entry(menu, QStringLiteral("Settings"), QStringLiteral("SettingsMenu"));
    connect(menu->addAction(QStringLiteral("About Tessaly")), &QAction::triggered, this, &App::show_about);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Exit")), &QAction::triggered, this, &App::quit_app);

    // The check marks show the pages' state at the moment a menu opens.
    const auto refresh = [this, all_folders, sorting] {
        all_folders->setChecked(get_automation_state());
        sorting->setChecked(get_desktop_sorting_state());
    };
    refresh();
    connect(menu, &QMenu::aboutToShow, this, refresh);
    connect(automation, &QMenu::aboutToShow, this, refresh);
    connect(desktop, &QMenu::aboutToShow, this, refresh);

    icon->setContextMenu(menu);
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) show_window();
    });
    icon->show();
}

void App::navigate_from_tray(const QString& page_name) {
    show_frame(page_name);
    show_window();
}

void App::show_window() {
    if (icon) {
        icon->hide();
        icon->deleteLater();
        icon = nullptr;
    }
    QTimer::singleShot(100, this, &App::restore_window);
    QTimer::singleShot(200, this, [this] {
        if (!quitting_) setup_tray_icon();
    });
}

bool App::get_desktop_sorting_state() const {
    // The model is read when the Desktop page is built; before that nothing is known to be on.
    return page<DesktopPage>(QStringLiteral("DesktopPage")) && desktop_config_->enabled();
}

void App::toggle_desktop_sorting_from_tray() {
    auto* desktop = page<DesktopPage>(QStringLiteral("DesktopPage"));
    if (!desktop) {
        common::print_line("Error toggling from tray: the desktop page is not available");
        return;
    }
    try {
        // The page asks before switching on, as its own check box does.
        desktop->request_sorting(!get_desktop_sorting_state());
    } catch (const std::exception& e) {
        common::print_line(std::string("Error toggling from tray: ") + e.what());
    }
}

bool App::get_automation_state() {
    try {
        if (automation_folders_->empty()) automation_folders_->load();
        return automation_folders_->any_enabled();
    } catch (const std::exception&) {
        return false;
    }
}

void App::toggle_automation_from_tray() {
    try {
        if (automation_folders_->empty()) automation_folders_->load();
        automation_folders_->set_all_enabled(!automation_folders_->any_enabled());
        automation_folders_->save();
    } catch (const std::exception& e) {
        common::print_line(std::string("Error toggling automation: ") + e.what());
    }
}

} // namespace tessaly
