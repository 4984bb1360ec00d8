#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "main/App.hpp"
#include "platform/process_identity.hpp"

int main(int argc, char** argv) {
    tessaly::platform::declare_dpi_awareness();
    QApplication application(argc, argv);
    // Closing the window only hides it; the program ends from the tray's "Exit".
    application.setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvendi.Tessaly"));

    std::unique_ptr<tessaly::App> app;
    try {
        app = std::make_unique<tessaly::App>(tessaly::AppOptions{.defer_pages = true});
    } catch (const tessaly::StartupError& e) {
        std::fprintf(stderr, "Tessaly cannot start: %s\n", e.what());
        return 1;
    }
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
