#include "platform/linux/freedesktop_trash.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/errno_error.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/recycle_bin.hpp"

namespace tessaly::platform::linux_trash {
namespace fs = std::filesystem;

namespace {

// A .trashinfo name must fit a file name of 255 bytes.
constexpr std::size_t MAX_ENTRY_NAME = 255 - std::string_view(".trashinfo").size();
constexpr unsigned MAX_ATTEMPTS = 100000;

// Opens the folder `name` below `parent`, making it (0700) when it is missing, and accepts it only
// as a folder of this user's. On a shared volume it must also be a real folder, never a link, that
// no one else may enter; in the user's own home a link the user made is the user's choice.
std::error_code open_private_dir(int parent, const char* name, bool in_home, UniqueFd& out) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return make_error_code(RecycleRefusal::NoTrashOnVolume);
        return last_error();
    }
    UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (in_home ? 0 : O_NOFOLLOW)));
    if (!fd) {
        if (errno == ELOOP || errno == ENOTDIR) return make_error_code(RecycleRefusal::TrashNotPrivate);
        if (errno == EACCES) return make_error_code(RecycleRefusal::NoTrashOnVolume);
        return last_error();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return last_error();
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (!in_home && (st.st_mode & 077) != 0))
        return make_error_code(RecycleRefusal::TrashNotPrivate);
    out = std::move(fd);
    return {};
}

struct TrashFolder {
    fs::path path; // the trash folder itself (holding files/ and info/)
    fs::path top;  // what Path is relative to; empty for the home trash (absolute Path)
    UniqueFd files;
    UniqueFd info;
};

std::error_code open_files_and_info(int trash_fd, bool in_home, TrashFolder& folder) {
    if (const auto ec = open_private_dir(trash_fd, "files", in_home, folder.files)) return ec;
    return open_private_dir(trash_fd, "info", in_home, folder.info);
}

fs::path data_home() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".local/share";
    return {};
}

// The home trash, when it lies on the item's file system.
std::optional<TrashFolder> home_trash(dev_t device) {
    const fs::path data = data_home();
    if (data.empty()) return std::nullopt;
    std::error_code ec;
    fs::create_directories(data, ec);
    // The user's own data folder may be a link the user made; it is still this user's folder.
    UniqueFd data_fd(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!data_fd || ::fstat(data_fd.get(), &st) != 0 || st.st_dev != device) return std::nullopt;
    TrashFolder folder{data / "Trash", {}, {}, {}};
    UniqueFd trash_fd;
    if (open_private_dir(data_fd.get(), "Trash", true, trash_fd)) return std::nullopt;
    if (::fstat(trash_fd.get(), &st) != 0 || st.st_dev != device) return std::nullopt;
    if (open_files_and_info(trash_fd.get(), true, folder)) return std::nullopt;
    return folder;
}

// The topmost folder above `folder` (a canonical path) on the same device: the volume's mount point.
fs::path top_dir_of(const fs::path& folder, dev_t device) {
    fs::path top = folder;
    for (fs::path up = top.parent_path(); up != top; up = top.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// $topdir/.Trash/$uid when an administrator made $topdir/.Trash a sticky folder (a link or a folder
// without the sticky bit is not used), else $topdir/.Trash-$uid.
std::error_code volume_trash(const fs::path& top, TrashFolder& folder) {
    UniqueFd top_fd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top_fd) return last_error();
    const std::string uid = std::to_string(::geteuid());
    folder.top = top;

    UniqueFd shared(::openat(top_fd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (shared && ::fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        UniqueFd mine;
        if (!open_private_dir(shared.get(), uid.c_str(), false, mine) &&
            !open_files_and_info(mine.get(), false, folder)) {
            folder.path = top / ".Trash" / uid;
            return {};
        }
    }
    std::string own = ".Trash-";
    own += uid;
    UniqueFd mine;
    if (const auto ec = open_private_dir(top_fd.get(), own.c_str(), false, mine)) return ec;
    if (const auto ec = open_files_and_info(mine.get(), false, folder)) return ec;
    folder.path = top / own;
    return {};
}

std::string local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Moves without ever replacing what is already there.
int rename_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st {};
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from_dir, from, to_dir, to);
}

} // namespace

std::string escaped_trash_path(std::string_view bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string trash_entry_name(const std::string& name, unsigned attempt) {
    if (attempt <= 1 && name.size() <= MAX_ENTRY_NAME) return name;
    std::string stem = name;
    std::string extension;
    if (const auto dot = name.find_last_of('.');
        dot != std::string::npos && dot > 0 && name.find_first_not_of('.') < dot && name.size() - dot <= 16) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::string tag(1, '~');
    tag += std::to_string(attempt);
    std::size_t room = MAX_ENTRY_NAME - tag.size() - extension.size();
    if (stem.size() > room) {
        // Never cut a UTF-8 character in two.
        while (room > 0 && (static_cast<unsigned char>(stem[room]) & 0xC0) == 0x80)
            --room;
        stem.resize(room);
    }
    stem += tag;
    stem += extension;
    return stem;
}

std::error_code trash(const fs::path& path, fs::path& in_bin) {
    in_bin.clear();
    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0) return last_error();
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (ec) return ec;
    if (!absolute.has_filename()) absolute = absolute.parent_path(); // "folder/"
    const fs::path name = absolute.filename();
    if (name.empty() || name == "." || name == "..") return std::make_error_code(std::errc::invalid_argument);
    // The folder's real place, so that the volume's top and the recorded Path are those of the item.
    const fs::path folder = fs::canonical(absolute.parent_path(), ec);
    if (ec) return ec;
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) return last_error();
    const fs::path original = folder / name;

    std::optional<TrashFolder> trash = home_trash(item.st_dev);
    if (!trash) {
        trash.emplace();
        if (const auto refused = volume_trash(top_dir_of(folder, item.st_dev), *trash)) return refused;
    }
    const std::string recorded =
        trash->top.empty() ? original.native() : original.lexically_relative(trash->top).native();
    const std::string text =
        "[Trash Info]\nPath=" + escaped_trash_path(recorded) + "\nDeletionDate=" + local_now() + "\n";

    // The info file is made first and exclusively: it claims the name in the trash.
    for (unsigned attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        const std::string entry = trash_entry_name(name.native(), attempt);
        const std::string info = entry + ".trashinfo";
        UniqueFd fd(::openat(trash->info.get(), info.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return last_error();
        }
        if (!write_all(fd.get(), text)) {
            const auto failed = last_error();
            ::unlinkat(trash->info.get(), info.c_str(), 0);
            return failed ? failed : std::make_error_code(std::errc::io_error);
        }
        fd.reset();
        if (rename_no_replace(folder_fd.get(), name.c_str(), trash->files.get(), entry.c_str()) != 0) {
            const int failed = errno;
            ::unlinkat(trash->info.get(), info.c_str(), 0);
            if (failed == EEXIST || failed == ENOTEMPTY) continue; // a files/ entry without its info
            if (failed == EXDEV) return make_error_code(RecycleRefusal::NoTrashOnVolume);
            return {failed, std::generic_category()};
        }
        in_bin = trash->path / "files" / entry;
        return {};
    }
    return std::make_error_code(std::errc::file_exists);
}

} // namespace tessaly::platform::linux_trash
