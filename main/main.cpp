#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_lookup.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "main/shell/App.hpp"
#include "main/shell/CommandLine.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/SingleInstance.hpp"
#include "main/shell/quit_on_stop_requests.hpp"
#include "platform/console_attach.hpp"
#include "platform/process_identity.hpp"

namespace {

QStringList arguments_of(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(const QString& text, std::FILE* stream) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

constexpr const char* ROOT_REFUSAL =
    "Tessaly is not meant to run as root: the journal service watches the volumes. "
    "Start it as your own user, or pass --allow-root.";

// Off-screen and minimal platforms show nothing, so a message box there would only wait unseen.
bool has_display() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char** argv) {
    using tessaly::CommandLine;
    // A windowed program on Windows: its lines go to a terminal or a redirect only when it has one.
    tessaly::platform::attach_console_output();
    // The help and the version need no display, so they come before the GUI is set up.
    if (const QStringList early = arguments_of(argc, argv); CommandLine::asks_for_text_only(early)) {
        const CommandLine line = CommandLine::parse(early);
        print(line.help ? CommandLine::help_text() : CommandLine::version_text(), stdout);
        return 0;
    }
    // Run as root, every tool would act with root's rights on paths that other users control.
    const bool as_root = tessaly::platform::running_as_superuser();
    if (as_root && !CommandLine::parse(arguments_of(argc, argv)).allow_root) {
        std::fprintf(stderr, "%s\n", ROOT_REFUSAL);
        return 1;
    }

    if (as_root) {
        // The working folder holds the settings; the program's own folder may hold the renaming ones.
        std::error_code ec;
        for (const auto& folder : {std::filesystem::current_path(ec), tessaly::common::resource_folder()})
            if (const auto why = tessaly::config::root_settings_refusal(folder)) {
                std::fprintf(stderr, "%s\n", why->c_str());
                return 1;
            }
    }

    tessaly::platform::declare_dpi_awareness();
    QApplication application(argc, argv);
    // QApplication has taken its own options (-platform, -display, ...) out of argv.
    const CommandLine line = CommandLine::parse(arguments_of(argc, argv));
    if (!line.error.isEmpty()) {
        print(QStringLiteral("tessaly: %1\nTry 'tessaly --help' for the options.\n").arg(line.error), stderr);
        return 2;
    }
    // Started from the desktop, stdout is the session log: the journal's buffer print would fill it.
    tessaly::journal::set_journal_quiet(line.quiet);
    // Closing the window only hides it; the program ends from the tray's "Exit".
    application.setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvendi.Tessaly"));

    std::unique_ptr<tessaly::App> app;
    // A logout, `kill` or Ctrl+C ends the program as Exit does: pending saves written, services
    // stopped. Watched from before the instance is announced, so no request finds it unwatched.
    const auto stop_requests = tessaly::quit_on_stop_requests(app);

    // The settings files are the working folder's; two programs on them would undo each other's work.
    tessaly::SingleInstance instance(QDir::currentPath());
    if (!instance.acquire()) {
        // A start into the tray (a login's autostart) leaves the running window where it is.
        const std::string folder = QDir::currentPath().toStdString();
        if (line.hidden)
            tessaly::common::print_line("Tessaly is already running for the settings folder " + folder + ".");
        else if (instance.ask_running_to_show())
            tessaly::common::print_line("Tessaly is already running for the settings folder " + folder +
                                        "; its window was brought forward.");
        else
            tessaly::common::print_line("Tessaly is already running for the settings folder " + folder +
                                        "; it did not answer, so it may still be starting.");
        return 0;
    }

    try {
        app = std::make_unique<tessaly::App>(
            tessaly::AppOptions{.defer_pages = true, .journal_in_process = as_root && line.allow_root});
    } catch (const tessaly::StartupError& e) {
        tessaly::App::report_startup_failure(QString::fromUtf8(e.what()), has_display());
        return 1;
    }
    // Beside the settings files, so that each settings folder remembers its own folders.
    tessaly::dialogs::keep_chooser_folders_in(QStringLiteral("chooser_folders.json"));
    QObject::connect(&instance, &tessaly::SingleInstance::show_requested, app.get(),
                     &tessaly::App::show_window);
    if (line.hidden)
        app->start_in_tray();
    else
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
