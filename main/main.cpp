#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "back_function/journal/event_buffer.hpp"
#include "main/App.hpp"
#include "platform/process_identity.hpp"

namespace {

// Whether the arguments hold `flag`, which is then taken out so the toolkit never sees it.
bool take_flag(int& argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != flag) continue;
        for (int k = i; k + 1 < argc; ++k)
            argv[k] = argv[k + 1];
        --argc;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Started from the desktop, stdout is the session log: the journal's buffer print would fill it.
    if (take_flag(argc, argv, "--quiet")) tessaly::journal::set_journal_quiet(true);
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
