/*
 * Moves a file into a trash folder on its own file system with a plain rename, so its name is
 * never converted. trash_exact_bytes picks the home trash or one at the volume's top, makes the
 * folders, then looks for a free name. For each candidate it creates the info file, checks the
 * files folder, writes the record and renames the item last. A failure after the info file is
 * created removes that file again.
 */
#include "platform/linux/byte_name_trash.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform::linux_trash {
namespace fs = std::filesystem;

namespace {

// Call it directly after the failing call, before anything else can change errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Relative values are passed over. An empty result sends the item to its volume's own trash.
fs::path data_home() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".local/share";
    return {};
}

// The topmost folder above `path` on the same device: the volume's mount point.
fs::path top_dir_of(const fs::path& path, dev_t device) {
    fs::path top = path.parent_path();
    // Climbs until the parent lies on another device or the root is its own parent. For
    // /mnt/usb/a/b.txt on a volume mounted at /mnt/usb, it goes from /mnt/usb/a to /mnt/usb and
    // stops there.
    for (fs::path up = top.parent_path(); up != top; up = top.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

std::error_code make_private_dirs(const fs::path& trash) {
    for (const fs::path& dir : {trash, trash / "files", trash / "info"}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return ec;
        // Sets the mode on folders that already existed too. EPERM is tolerated, so a folder whose
        // mode may not be changed does not stop the move.
        if (::chmod(dir.c_str(), 0700) != 0 && errno != EPERM) return last_error();
    }
    return {};
}

// The trash info's Path: bytes as a URL escapes them, '/' kept.
std::string url_escaped(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for '%', two digits and the terminator. The unsigned byte keeps it to two
            // digits: a space gives %20 and byte 0xE9 gives %E9.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace

std::error_code trash_exact_bytes(const fs::path& path, fs::path& in_bin) {
    in_bin.clear();
    struct stat item {};
    // Does not follow a link: the link itself is what gets moved, so its own device decides which
    // trash is used.
    if (::lstat(path.c_str(), &item) != 0) return last_error();
    const fs::path absolute = fs::absolute(path);

    fs::path trash;
    std::string recorded = absolute.string();
    const fs::path data = data_home();
    struct stat data_st {};
    // The devices must match because rename cannot cross file systems. A data folder that does not
    // exist yet fails the stat and leads to the volume's trash.
    if (!data.empty() && ::stat(data.c_str(), &data_st) == 0 && data_st.st_dev == item.st_dev) {
        trash = data / "Trash";
    } else {
        const fs::path top = top_dir_of(absolute, item.st_dev);
        trash = top / (".Trash-" + std::to_string(::getuid()));
        // Relative to the volume's top, so the trash stays right when the volume moves.
        recorded = absolute.lexically_relative(top).string();
    }
    if (const auto ec = make_private_dirs(trash)) return ec;

    // The info file is made first and exclusively: it reserves the name in the trash.
    const std::string name = absolute.filename().string();
    for (unsigned n = 1; n < 10000; ++n) {
        // The plain name is tried first, then name.2, name.3 and so on up to name.9999.
        const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        const fs::path info = trash / "info" / (candidate + ".trashinfo");
        UniqueFd fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return last_error();
        }
        const fs::path target = trash / "files" / candidate;
        // An item may lie here without an info file, and the rename could replace it. The
        // reservation is given up and the next name tried; symlink_status makes a broken link
        // count as taken.
        if (fs::exists(fs::symlink_status(target))) {
            ::unlink(info.c_str());
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + url_escaped(recorded) + "\nDeletionDate=" + local_now() + "\n";
        if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::rename(absolute.c_str(), target.c_str()) != 0) {
            // Saved before unlink, which may overwrite errno.
            const auto ec = last_error();
            ::unlink(info.c_str());
            return ec;
        }
        // Set only after the rename has succeeded; on every failure it stays empty.
        in_bin = target;
        return {};
    }
    return std::make_error_code(std::errc::file_exists);
}

} // namespace tessaly::platform::linux_trash
