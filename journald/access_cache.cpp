/*
 * Hands out a folder's permission chain from memory, rereading it through the handle opener once
 * it is stale. `entries_` and `uses_` cover the same folders, and each entry stores its own
 * position in the list, so neither a hit nor an eviction has to search. The lookup by path touches
 * neither of them. Nothing here locks, so calls on one cache must not overlap.
 */
#include "journald/access_cache.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaly::journald {

AccessCache::AccessCache(platform::linux_journal::HandleOpener& opener, std::size_t capacity, double fresh_seconds)
    : opener_(opener), capacity_(capacity == 0 ? 1 : capacity), fresh_(fresh_seconds) {}

std::shared_ptr<const AccessChain> AccessCache::for_folder(std::uint64_t folder_id, double now) {
    auto it = entries_.find(folder_id);
    if (it != entries_.end()) {
        uses_.splice(uses_.begin(), uses_, it->second.use);
        if (now - it->second.checked < fresh_) return it->second.chain;
    }
    std::shared_ptr<const AccessChain> chain;
    platform::UniqueFd folder = opener_.open_by_id(folder_id, O_RDONLY | O_DIRECTORY);
    if (folder.valid()) {
        if (auto read = read_access_chain(folder.get())) chain = std::make_shared<const AccessChain>(std::move(*read));
    }
    // A failed reread leaves `checked` as it was, so the next call tries the folder again.
    if (!chain) return it != entries_.end() ? it->second.chain : nullptr;
    if (it != entries_.end()) {
        it->second.chain = chain;
        it->second.checked = now;
        return chain;
    }
    // `capacity_` is at least 1, so a full map means `uses_` is not empty and `back()` is valid.
    if (entries_.size() >= capacity_) {
        entries_.erase(uses_.back());
        uses_.pop_back();
    }
    uses_.push_front(folder_id);
    entries_.emplace(folder_id, Entry{chain, now, uses_.begin()});
    return chain;
}

std::shared_ptr<const AccessChain> AccessCache::for_file_at(std::uint64_t file_id, const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size()) return nullptr;
    // O_PATH is enough for fstat, and the open descriptor keeps the inode number from being reused
    // before it is compared.
    platform::UniqueFd file = opener_.open_by_id(file_id, O_PATH);
    struct stat file_st {};
    if (!file.valid() || ::fstat(file.get(), &file_st) != 0) return nullptr;
    // No symbolic link anywhere on the way: the folder reached is the one the path names.
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // "/srv/a.txt" gives "/srv" and the name "a.txt"; "/a.txt" would give an empty folder, hence
    // the "/" case.
    const std::string folder_path = slash == 0 ? "/" : path.substr(0, slash);
    platform::UniqueFd folder(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder_path.c_str(), &how, sizeof how)));
    if (!folder.valid()) return nullptr;
    struct stat entry_st {};
    if (::fstatat(folder.get(), path.c_str() + slash + 1, &entry_st, AT_SYMLINK_NOFOLLOW) != 0 ||
        entry_st.st_dev != file_st.st_dev || entry_st.st_ino != file_st.st_ino)
        return nullptr;
    auto chain = read_access_chain(folder.get());
    return chain ? std::make_shared<const AccessChain>(std::move(*chain)) : nullptr;
}

} // namespace tessaly::journald
