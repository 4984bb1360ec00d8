/*
 * Keeps chains in a map beside a list ordered by last use, each entry holding its own place in
 * that list. A lookup returns a fresh chain or reads it again from the opened folder. A permission
 * change only marks entries, leaving the reading to later lookups.
 */
#include "journald/access_cache.hpp"

#include <limits>

#include <fcntl.h>

namespace tessaly::journald {

AccessCache::AccessCache(platform::linux_journal::HandleOpener& opener, std::size_t capacity,
                         double fresh_seconds)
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
        if (auto read = read_access_chain(folder.get()))
            chain = std::make_shared<const AccessChain>(std::move(*read));
    }
    // A failed read leaves the entry's time unchanged, so a stale folder is tried again at its
    // next lookup.
    if (!chain) return it != entries_.end() ? it->second.chain : nullptr;
    if (it != entries_.end()) {
        it->second.chain = chain;
        it->second.checked = now;
        return chain;
    }
    // Capacity is at least 1, so a full cache has a last element; its id is needed for the map
    // before it is popped.
    if (entries_.size() >= capacity_) {
        entries_.erase(uses_.back());
        uses_.pop_back();
    }
    uses_.push_front(folder_id);
    entries_.emplace(folder_id, Entry{chain, now, uses_.begin()});
    return chain;
}

void AccessCache::permissions_changed() {
    for (auto& [id, entry] : entries_)
        entry.checked = -std::numeric_limits<double>::infinity();
}

} // namespace tessaly::journald
