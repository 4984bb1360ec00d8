/*
 * Works out where this user's state belongs and makes folders and files that only their owner may
 * use. The environment is asked before the password database, and an empty path means that neither
 * gave a home. Missing parent folders are created too, while folders already there keep their
 * mode.
 */
#include "platform/state_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::platform {

namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    // getpwuid_r with a buffer of its own: the static getpwuid is not thread-safe.
    passwd entry{}, *found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

} // namespace

fs::path user_state_folder() {
    // The XDG rule: a relative value is invalid and is ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return fs::path(state) / "tessaly";
    const fs::path home = home_folder();
    if (home.empty()) return {};
    return home / ".local" / "state" / "tessaly";
}

std::error_code create_private_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    if (!folder.has_parent_path() || folder.parent_path() == folder)
        return std::make_error_code(std::errc::not_a_directory);
    if (auto parent_ec = create_private_folder(folder.parent_path())) return parent_ec;
    // EEXIST is accepted because another process may have created the folder since the check
    // above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    return {};
}

std::error_code make_private_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code result;
    struct stat st {};
    // The mode given to open() counts only for a new file, so one that already existed loses its
    // group and other bits here: 0644 & 0700 gives 0600.
    if (::fstat(fd, &st) != 0)
        result = {errno, std::generic_category()};
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)
        result = {errno, std::generic_category()};
    ::close(fd);
    return result;
}

} // namespace tessaly::platform
