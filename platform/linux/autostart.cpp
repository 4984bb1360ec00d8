// The XDG autostart entry: a desktop entry in $XDG_CONFIG_HOME/autostart (~/.config/autostart),
// which every freedesktop session starts at log-in.
#include "platform/autostart.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/file_io.hpp"

namespace tessaly::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* ENTRY_NAME = "com.corvendi.Tessaly.desktop";

// A set, non-empty HOME wins over the password database. An empty path means that neither knows
// the folder, and callers must test for it.
fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// An empty result means that no configuration folder can be named; it is passed on rather than
// turned into a relative ".config".
fs::path config_home() {
    // The base directory specification ignores a relative XDG_CONFIG_HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
    const fs::path home = home_folder();
    return home.empty() ? fs::path{} : home / ".config";
}

// A newline in a value would end its line in the entry and start another key. The unsigned type
// matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and count as below 0x20.
bool has_control_character(const std::string& text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// One argument of Exec: quoted when it holds a reserved character, with the quoting rules of
// the desktop entry specification, then '%' doubled so that nothing reads as a field code.
std::string exec_argument(const std::string& argument) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs its quotes too, or it would vanish between the separating spaces.
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string out;
    if (quote) out.push_back('"');
    for (const char c : argument) {
        // Inside quotes these four characters still need a backslash. For example, the argument a
        // $5% comes out as "a \$5%%", quotes included.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    if (quote) out.push_back('"');
    return out;
}

// The string value type of a desktop entry escapes its own backslashes.
std::string string_value(const std::string& text) {
    // Must run after exec_argument, as the outer layer: a reader undoes this escaping first and
    // the quoting second. One backslash in an argument becomes two by quoting and four in the
    // file.
    std::string out;
    for (const char c : text) {
        if (c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string to_utf8(const fs::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// Keeps no state of its own: the entry file is the setting, and its path is worked out from the
// environment again on each call.
class XdgAutostart : public Autostart {
public:
    bool enabled() const override {
        const fs::path file = entry_file();
        if (file.empty()) return false;
        std::ifstream in(file);
        if (!in) return false;
        // A session skips an entry marked hidden or switched off.
        for (std::string line; std::getline(in, line);) {
            // Either line switches the entry off wherever it stands in the file; an entry with
            // neither counts as enabled.
            if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
        }
        return true;
    }

    bool enable(const AutostartCommand& command, std::string& error) override {
        const fs::path file = entry_file();
        if (file.empty()) {
            error = "the home folder is unknown";
            return false;
        }
        // The program and its arguments are quoted one by one and then joined by spaces, so a
        // space within an argument does not split it.
        std::string exec = exec_argument(to_utf8(command.program));
        for (const auto& argument : command.arguments)
            exec += ' ' + exec_argument(argument);
        const std::string folder = to_utf8(command.working_folder);
        // Checked before anything is created or written, so a refusal leaves an existing entry as
        // it was.
        if (has_control_character(exec) || has_control_character(folder)) {
            error = "the program's path holds a control character, which an autostart entry cannot hold";
            return false;
        }
        std::ostringstream entry;
        entry << "[Desktop Entry]\n"
              << "Type=Application\n"
              << "Name=Tessaly\n"
              << "Comment=Keeps your files in order in the background\n"
              << "Exec=" << string_value(exec) << '\n';
        if (!folder.empty()) entry << "Path=" << string_value(folder) << '\n';
        entry << "Icon=com.corvendi.Tessaly\n"
              << "Terminal=false\n"
              << "X-GNOME-Autostart-enabled=true\n";

        std::error_code ec;
        // The autostart folder may not exist yet. The write is tried only once the folder is
        // there, and both steps share one error code and one message.
        fs::create_directories(file.parent_path(), ec);
        if (!ec) ec = write_file_atomically(file, entry.str());
        if (ec) {
            error = "cannot write " + to_utf8(file) + ": " + ec.message();
            return false;
        }
        return true;
    }

    bool disable(std::string& error) override {
        const fs::path file = entry_file();
        // With no known folder there is no entry to remove, so this counts as success, unlike in
        // enable.
        if (file.empty()) return true;
        std::error_code ec;
        // Removing a file that does not exist sets no error, so disabling twice succeeds.
        fs::remove(file, ec);
        if (ec) {
            error = "cannot remove " + to_utf8(file) + ": " + ec.message();
            return false;
        }
        return true;
    }

    std::string location() const override { return to_utf8(entry_file()); }

private:
    // Passes on the empty path, which the methods above test before they touch the disk.
    static fs::path entry_file() {
        const fs::path config = config_home();
        return config.empty() ? fs::path{} : config / "autostart" / ENTRY_NAME;
    }
};

} // namespace

// Built at the first call and shared by all callers.
Autostart& system_autostart() {
    static XdgAutostart autostart;
    return autostart;
}

} // namespace tessaly::platform
