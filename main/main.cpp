#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "back_function/common/console.hpp"
#include "main/App.hpp"
#include "main/SingleInstance.hpp"
#include "main/quit_on_stop_requests.hpp"
#include "platform/process_identity.hpp"

int main(int argc, char** argv) {
    tessaly::platform::declare_dpi_awareness();
    QApplication application(argc, argv);
    // Closing the window only hides it; the program ends from the tray's "Exit".
    application.setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvendi.Tessaly"));

    // The settings files are the working folder's; two programs on them would undo each other's work.
    tessaly::SingleInstance instance(QDir::currentPath());
    if (!instance.acquire()) {
        const bool shown = instance.ask_running_to_show();
        tessaly::common::print_line(
            "Tessaly is already running for the settings folder " + QDir::currentPath().toStdString() +
            (shown ? "; its window was brought forward." : "; it did not answer, so it may still be starting."));
        return 0;
    }

    std::unique_ptr<tessaly::App> app;
    // A logout, `kill` or Ctrl+C ends the program as Exit does: pending saves written, services stopped.
    const auto stop_requests = tessaly::quit_on_stop_requests(app);
    try {
        app = std::make_unique<tessaly::App>(tessaly::AppOptions{.defer_pages = true});
    } catch (const tessaly::StartupError& e) {
        std::fprintf(stderr, "Tessaly cannot start: %s\n", e.what());
        return 1;
    }
    QObject::connect(&instance, &tessaly::SingleInstance::show_requested, app.get(), &tessaly::App::show_window);
    app->show();
    const int code = application.exec();

    const bool services_ended = app->stop_services();
    app.reset();
    if (!services_ended) {
        // A service is still inside a blocking call; end without running static destructors under it.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
