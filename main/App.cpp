/*
 * Builds the main window as a stack of named pages and ties its life to the tray icon and the
 * background services. The constructor creates each page, shows the start page, then sets up the
 * tray and the services if asked, with the theme read between them. After that show_frame moves
 * between pages through the frames map. Closing the window only hides it while a tray exists;
 * quit_app ends the event loop, and the destructor stops the services.
 */
#include "main/App.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QStackedLayout>
#include <QSystemTrayIcon>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/journal/monitor.hpp"
#include "main/AutomationPage.hpp"
#include "main/DesktopPage.hpp"
#include "main/FillerPage.hpp"
#include "main/LogsPage.hpp"
#include "main/RenamingMenu.hpp"
#include "main/SettingsMenu.hpp"
#include "main/SortingPage.hpp"
#include "main/StartPage.hpp"
#include "main/Styles.hpp"
#include "main/VIPsPage.hpp"
#include "platform/process_identity.hpp"

namespace tessaly {

namespace {
QString resource(const char* relative) { return QString::fromStdString(common::resource_path(relative)); }
} // namespace

App::App(AppOptions options) {
    platform::set_app_user_model_id("corvendi.tessaly.ver1.0");

    const QIcon window_icon(resource("bin/main_icon.ico"));
    if (!window_icon.isNull()) setWindowIcon(window_icon);
    setWindowTitle(QStringLiteral("Tessaly"));
    resize(1000, 600);
    setMinimumSize(800, 500);
    setObjectName(QStringLiteral("App"));
    // The selector names this one widget by its object name, so the background colour does not
    // spread to the child widgets.
    setStyleSheet(QStringLiteral("QWidget#App { background-color: %1; }").arg(bg_c));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("container"));
    container_->setAttribute(Qt::WA_StyledBackground, true);
    container_->setStyleSheet(QStringLiteral("QWidget#container { background-color: %1; }").arg(bg_c));
    grid->addWidget(container_, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    stack_ = new QStackedLayout(container_);

    // Pages may read their configuration files while being built, so this order is also the load order.
    add_page<StartPage>(QStringLiteral("StartPage"));
    add_page<SortingPage>(QStringLiteral("SortingPage"));
    add_page<FillerPage>(QStringLiteral("FillerPage"));
    add_page<RenamingMenu>(QStringLiteral("RenamingMenu"));
    add_page<LogsPage>(QStringLiteral("LogsPage"));
    add_page<DesktopPage>(QStringLiteral("DesktopPage"));
    add_page<AutomationPage>(QStringLiteral("AutomationPage"));
    add_page<SettingsMenu>(QStringLiteral("SettingsMenu"));
    add_page<VIPsPage>(QStringLiteral("VIPsPage"));

    show_frame(QStringLiteral("StartPage"));
    if (options.show_tray) setup_tray_icon();
    // Throws if the theme cannot be read. It comes before start_services, so a failed start leaves
    // no service running, which matters because the destructor does not run for a half-built App.
    load_theme();
    if (options.start_services) start_services();
}

App::~App() { stop_services(); }

// The page is fully built before it enters frames, so a page's constructor cannot reach itself
// through show_frame.
template <class P> void App::add_page(const QString& name) {
    register_frame(name, new P(container_, this));
}

void App::register_frame(const QString& name, Page* page) {
    page->setObjectName(name);
    frames.insert(name, page);
    stack_->addWidget(page);
}

// An unknown name changes nothing. The old page's on_hide runs first, and the new page's on_show
// runs before the stack switches, so a page can load its data before it is seen. Asking for the
// current page again still runs both calls on it.
void App::show_frame(const QString& page_name) {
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
    QFile theme(resource("bin/azure.qss"));
    if (!theme.open(QIODevice::ReadOnly | QIODevice::Text))
        throw StartupError("cannot read the theme file " + theme.fileName().toStdString() + ": " +
                           theme.errorString().toStdString());
    auto* app = qobject_cast<QApplication*>(QApplication::instance());
    // The shared rules follow the theme's, so where both match with equal weight the shared ones
    // win.
    if (app) app->setStyleSheet(QString::fromUtf8(theme.readAll()) + styles::shared_style_sheet());
}

void App::start_services() {
    // The background services start in this order once every page exists; none waits for another.
    services_.start("journal monitor", [](std::stop_token st) { journal::start_monitoring2(true, st); });
}

bool App::stop_services() { return services_.stop_all(std::chrono::milliseconds(900)); }

void App::hide_window() { hide(); }

// Hiding comes before quit because closeEvent ignores every close request: where Qt closes the
// visible windows as part of quitting, a window still on show would refuse and keep the program
// running.
void App::quit_app() {
    if (icon) icon->hide();
    hide();
    QApplication::quit();
}

void App::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could never be shown or ended again.
        common::print_line("No system tray is available, so closing the window ends Tessaly.");
        quit_app();
        return;
    }
    hide_window();
}

void App::setup_tray_icon() {
    QIcon image(resource("bin/main_icon.png"));
    if (image.isNull()) image = QIcon(resource("bin/Sort.png"));
    if (icon) {
        icon->hide();
        icon->deleteLater();
    }
    icon = new QSystemTrayIcon(image, this);
    icon->setToolTip(QStringLiteral("Tessaly"));
    // setContextMenu does not take ownership, so the window is the menu's parent and frees it.
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Tessaly")), &QAction::triggered, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Exit")), &QAction::triggered, this, &App::quit_app);
    icon->setContextMenu(menu);
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A right click arrives as Context and is left to the menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            showNormal();
            raise();
            activateWindow();
        }
    });
    icon->show();
}

} // namespace tessaly
