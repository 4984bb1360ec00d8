#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// The options of the window program. Qt's own options (-platform, -display, ...) are taken out
// by QApplication before these are read.
struct CommandLine {
    bool hidden = false;     // start in the tray, the window not shown
    bool quiet = false;      // no journal buffer print nor resolver error lines; see help_text()
    bool allow_root = false; // as root, keep the in-process journal instead of refusing to start
    bool help = false;
    bool version = false;
    QString error{}; // a bad argument, said in one line; empty when all were understood

    // Reads the arguments after the program's name.
    static CommandLine parse(const QStringList& arguments);
    // True when the arguments ask only for the help or the version, which need no display.
    static bool asks_for_text_only(const QStringList& arguments);

    static QString help_text();
    static QString version_text();
};

} // namespace tessaly
