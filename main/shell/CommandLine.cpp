/*
 * Turns the program's arguments into flags and renders the help and version texts from one table
 * of options. Parsing, the early check for help or version and the help listing all walk the same
 * rows, so a new row is recognised and listed without further code. The table is constant, so the
 * calls share no changing state and need no order.
 */
#include "main/shell/CommandLine.hpp"

#include <array>

namespace tessaly {

namespace {

struct Option {
    const char* names; // "|"-separated spellings
    const char* help;  // empty: accepted, not listed
    // The CommandLine member that the option sets; parse() applies it to the object it is filling.
    bool CommandLine::*flag;
};

// Adding an option is one row here.
constexpr std::array OPTIONS{
    Option{"--hidden", "start in the tray without showing the window", &CommandLine::hidden},
    Option{"--quiet", "leave out the journal's buffer print and resolver errors (for the session log)",
           &CommandLine::quiet},
    Option{"--allow-root", "run even as root, reading the volumes in the program itself",
           &CommandLine::allow_root},
    Option{"--version|-v", "print the version and exit", &CommandLine::version},
    Option{"--help|-h", "print this help and exit", &CommandLine::help},
};

// Matches a whole spelling, case included: "-v" finds the version row, while "--ver" finds nothing
// and gives null.
const Option* find_option(const QString& argument) {
    for (const auto& option : OPTIONS)
        if (QString::fromLatin1(option.names).split(QLatin1Char('|')).contains(argument)) return &option;
    return nullptr;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    CommandLine line;
    for (const QString& argument : arguments) {
        if (const Option* option = find_option(argument)) {
            line.*(option->flag) = true;
        } else if (line.error.isEmpty()) {
            // Only the first bad argument is kept, yet later good ones still set their flags:
            // "--hidden foo --bar" gives hidden and "unexpected argument foo".
            line.error = argument.startsWith(QLatin1Char('-'))
                             ? QStringLiteral("unknown option %1").arg(argument)
                             : QStringLiteral("unexpected argument %1").arg(argument);
        }
    }
    return line;
}

// One help or version option anywhere in the list is enough, whatever stands beside it.
bool CommandLine::asks_for_text_only(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        const Option* option = find_option(argument);
        if (option && (option->flag == &CommandLine::help || option->flag == &CommandLine::version))
            return true;
    }
    return false;
}

QString CommandLine::help_text() {
    QString text = QStringLiteral(
        "Usage: tessaly [OPTION]...\n"
        "Keeps your files in order: sorting, renaming, a log of file activity, automated folders,\n"
        "backups of important files and a tidy desktop, in one window and a tray icon.\n"
        "\n"
        "Options:\n");
    for (const auto& option : OPTIONS) {
        // Reads the first character, so an unlisted option needs an empty string here, not a null
        // pointer.
        if (!*option.help) continue;
        const QString names =
            QString::fromLatin1(option.names).split(QLatin1Char('|')).join(QStringLiteral(", "));
        // Pads the names on the right to 16 characters: "--version, -v" has 13 and gets 3 spaces,
        // which keeps the help column straight.
        text += QStringLiteral("  %1%2\n").arg(names, -16).arg(QString::fromLatin1(option.help));
    }
    text += QStringLiteral(
        "\n"
        "Closing the window only hides it; \"Exit\" in the tray menu ends Tessaly. The settings files\n"
        "are kept in the folder Tessaly is started from; the tessaly launcher of the installed package\n"
        "uses ~/.local/share/tessaly. Qt's own options, such as -platform, are understood too.\n");
    return text;
}

QString CommandLine::version_text() {
    return QStringLiteral("tessaly " TESSALY_VERSION "\n");
}

} // namespace tessaly
