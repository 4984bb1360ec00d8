#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessaly::platform {

// What the session starts when the user logs in.
struct AutostartCommand {
    std::filesystem::path program;          // an absolute path, or a bare name looked up on PATH
    std::vector<std::string> arguments;     // UTF-8, passed one by one
    std::filesystem::path working_folder{}; // empty: the session's own choice
};

// Starting the program when the user logs in: an XDG autostart entry on Linux, a value under the
// user's Run key on Windows. Only the current user's own entry is read or changed.
class Autostart {
public:
    virtual ~Autostart() = default;
    // True when the entry exists and the session would start it.
    virtual bool enabled() const = 0;
    // Writes or replaces the entry; false with `error` saying what failed.
    virtual bool enable(const AutostartCommand& command, std::string& error) = 0;
    // Removes the entry; having none is no failure.
    virtual bool disable(std::string& error) = 0;
    // Where the entry lives, for people (the entry file, or the registry value).
    virtual std::string location() const = 0;
};

// The running system's autostart of Tessaly.
Autostart& system_autostart();

} // namespace tessaly::platform
