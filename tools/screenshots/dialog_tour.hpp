#pragma once

#include <QString>

#include <filesystem>
#include <functional>

namespace tessaly {
class App;
}

// Opens each preview dialog (sorting, undo, automation, desktop) and the Logs page with a row
// held, and takes a picture of the X screen where the window is for each with `import -window
// root`, so the dialogs appear as they do over the window. Calls `done` at the end.
void run_dialog_tour(tessaly::App& app, const QString& out, const std::filesystem::path& home,
                     std::function<void()> done);
