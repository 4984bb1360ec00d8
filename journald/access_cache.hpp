#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "journald/folder_access.hpp"
#include "platform/linux/handle_opener.hpp"

namespace tessaly::journald {

// The permission chains of one volume's folders, by file reference number. A chain is read
// again once it is older than `fresh_seconds`; a folder that can no longer be opened (deleted
// meanwhile) keeps its last chain, so the records of its removal go to whoever could see it.
// A folder never seen before that is gone gives no chain, and its records go to no one.
class AccessCache {
public:
    explicit AccessCache(platform::linux_journal::HandleOpener& opener, std::size_t capacity = 8192,
                         double fresh_seconds = 1.0);

    std::shared_ptr<const AccessChain> for_folder(std::uint64_t folder_id, double now);
    // A folder's mode, owner or ACL changed. Every chain that passes through it is stale, and
    // which do is not kept, so all are read again; the last chain of a folder that is gone by
    // then is kept, so its removal still reaches those who could see it.
    void permissions_changed();

private:
    struct Entry {
        std::shared_ptr<const AccessChain> chain;
        double checked = 0; // -infinity: to be read again at its next use
        std::list<std::uint64_t>::iterator use;
    };
    platform::linux_journal::HandleOpener& opener_;
    std::size_t capacity_;
    double fresh_;
    std::unordered_map<std::uint64_t, Entry> entries_;
    std::list<std::uint64_t> uses_; // most recently used first
};

} // namespace tessaly::journald
