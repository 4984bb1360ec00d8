#include "platform/safe_path.hpp"

#include <cerrno>
#include <deque>
#include <string>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux/errno_error.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {
namespace fs = std::filesystem;

namespace {

constexpr int MAX_LINKS = 40; // the kernel's own limit

// Whether a user other than `self` (and root) can add, remove or replace names in the folder.
bool others_can_write(const struct stat& folder, uid_t self) {
    if (folder.st_uid != self && folder.st_uid != 0) return true;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// An entry (a link, a folder) no one else could have put there: its folder is ours alone, or
// the folder is sticky and the entry is ours or the folder owner's (no one else may replace it).
bool entry_is_trusted(const struct stat& folder, const struct stat& link, uid_t self) {
    if (!others_can_write(folder, self)) return true;
    return (folder.st_mode & S_ISVTX) && (folder.st_uid == self || folder.st_uid == 0) &&
           (link.st_uid == self || link.st_uid == folder.st_uid);
}

// Without a single link on the way the whole path is safe; openat2 tells that in one call.
bool has_no_links(const fs::path& path) {
#ifdef SYS_openat2
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return true;
    }
#else
    (void)path;
#endif
    return false;
}

// The walk itself. With `reached`, it ends holding the folder that the last name resolved to
// (empty when a name on the way is missing); without, the openat2 shortcut may answer for it.
std::error_code walk(const fs::path& path, std::string* link, UniqueFd* reached) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return ec;
    if (!reached && has_no_links(absolute)) return {};

    const uid_t self = ::geteuid();
    std::deque<std::string> pending;
    for (const auto& part : absolute.relative_path())
        pending.push_back(part.native());
    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return last_error();
    fs::path walked = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name.empty() || name == ".") continue;
        UniqueFd next(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            if (errno == ENOENT) return {}; // the rest is yet to be made
            return last_error();
        }
        struct stat here {
        }, folder_st{};
        if (::fstat(next.get(), &here) != 0 || ::fstat(folder.get(), &folder_st) != 0) return last_error();
        const fs::path here_path = name == ".." ? walked.parent_path() : walked / name;
        if (S_ISLNK(here.st_mode)) {
            if (!entry_is_trusted(folder_st, here, self)) {
                if (link) *link = here_path.native();
                return make_error_code(PathRefusal::ForeignLink);
            }
            if (++links > MAX_LINKS) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(next.get(), "", target.data(), target.size());
            if (n < 0) return last_error();
            target.resize(static_cast<std::size_t>(n));
            const fs::path to(target);
            std::deque<std::string> parts;
            for (const auto& part : to.relative_path())
                parts.push_back(part.native());
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (to.is_absolute()) {
                folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                walked = "/";
                if (!folder) return last_error();
            }
            continue;
        }
        if (!pending.empty() && !S_ISDIR(here.st_mode))
            return std::make_error_code(std::errc::not_a_directory);
        folder = std::move(next);
        walked = here_path;
    }
    if (reached) *reached = std::move(folder);
    return {};
}

} // namespace

bool guarding_foreign_links() {
    return ::geteuid() == 0;
}

std::error_code check_foreign_links(const fs::path& path, std::string* link) {
    return walk(path, link, nullptr);
}

HeldPath::HeldPath(HeldPath&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), path_(std::move(other.path_)) {}

HeldPath& HeldPath::operator=(HeldPath&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0) ::close(folder_);
        folder_ = std::exchange(other.folder_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

HeldPath::~HeldPath() {
    if (folder_ >= 0) ::close(folder_);
}

std::optional<std::string> hold_for_acting(const fs::path& path, HeldPath& held) {
    held = HeldPath(path);
    if (!guarding_foreign_links()) return std::nullopt;
    if (auto why = acting_path_refusal(path)) return why;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::nullopt; // the call itself fails on it
    if (!absolute.has_filename()) absolute = absolute.parent_path();
    const fs::path name = absolute.filename();
    UniqueFd folder;
    std::string link;
    if (walk(absolute.parent_path(), &link, &folder) || !folder) return std::nullopt;
    // The last name, looked at in the folder now held: a link there must still be trusted.
    struct stat folder_st {
    }, entry{};
    if (::fstat(folder.get(), &folder_st) == 0 &&
        ::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode) &&
        !entry_is_trusted(folder_st, entry, ::geteuid()))
        return acting_path_refusal(path).value_or("not acted upon: " + path.native() +
                                                  " is a link in a folder that "
                                                  "another user can write");
    // The held folder through /proc names exactly the folder opened; without /proc, the checked path.
    const fs::path through = fs::path("/proc/self/fd") / std::to_string(folder.get());
    if (::access(through.c_str(), F_OK) != 0) return std::nullopt;
    held.folder_ = folder.release();
    held.path_ = through / name;
    return std::nullopt;
}

std::error_code check_private_folder(const fs::path& folder) {
    std::string link;
    if (const auto ec = check_foreign_links(folder, &link)) return ec;
    std::error_code ec;
    const fs::path real = fs::canonical(folder, ec);
    if (ec) return ec;
    const uid_t self = ::geteuid();
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return last_error();
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if (others_can_write(st, self)) return make_error_code(PathRefusal::UnsafeFolder);
    // No folder above may let someone else swap this one for their own (a sticky one keeps ours).
    for (fs::path child = real; child.has_relative_path(); child = child.parent_path()) {
        struct stat above {
        }, entry{};
        if (::lstat(child.parent_path().c_str(), &above) != 0 || ::lstat(child.c_str(), &entry) != 0)
            return last_error();
        if (others_can_write(above, self) && !entry_is_trusted(above, entry, self))
            return make_error_code(PathRefusal::UnsafeFolder);
    }
    return {};
}

} // namespace tessaly::platform
