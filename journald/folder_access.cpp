/*
 * Decides whether a client's user could list a folder, from facts read off the file system
 * beforehand. The chain is built first, by stepping from an open folder to its parent up to the
 * root and copying each level's owner, mode and ACL into plain nodes. The check then runs on those
 * nodes and the peer's ids without a system call. A chain that cannot be read in full gives
 * nothing rather than a shorter one, since a missing ancestor would mean a missing check.
 */
#include "journald/folder_access.hpp"

#include <algorithm>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include "platform/linux/unique_fd.hpp"

namespace tessaly::journald {

namespace {

// Counts the folder itself and the root, so a folder with more than 511 levels above it gives no
// chain.
constexpr int MAX_DEPTH = 512;

std::optional<AccessNode> read_node(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0) return std::nullopt;
    AccessNode node;
    node.uid = st.st_uid;
    node.gid = st.st_gid;
    node.mode = st.st_mode & 07777;
    if (acl_extended_fd(fd) != 1) return node;
    acl_t acl = acl_get_fd(fd);
    if (!acl) return std::nullopt; // an ACL that cannot be read must not be taken for none
    node.has_acl = true;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        AclEntry e;
        acl_tag_t tag;
        acl_permset_t perms;
        if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &perms) != 0) continue;
        e.tag = tag;
        e.perm = (acl_get_perm(perms, ACL_READ) == 1 ? 4u : 0u) |
                 (acl_get_perm(perms, ACL_WRITE) == 1 ? 2u : 0u) |
                 (acl_get_perm(perms, ACL_EXECUTE) == 1 ? 1u : 0u);
        if (tag == ACL_USER || tag == ACL_GROUP) {
            void* qualifier = acl_get_qualifier(entry);
            if (!qualifier) continue;
            e.id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
            acl_free(qualifier);
        }
        node.acl.push_back(e);
    }
    acl_free(acl);
    return node;
}

} // namespace

bool Peer::in_group(gid_t g) const {
    return g == gid || std::find(groups.begin(), groups.end(), g) != groups.end();
}

std::optional<AccessChain> read_access_chain(int folder_fd) {
    struct stat root_st {};
    if (::stat("/", &root_st) != 0) return std::nullopt;
    AccessChain chain;
    platform::UniqueFd owned;
    int fd = folder_fd;
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        struct stat st {};
        auto node = read_node(fd, st);
        if (!node || !S_ISDIR(st.st_mode)) return std::nullopt;
        chain.push_back(std::move(*node));
        if (st.st_dev == root_st.st_dev && st.st_ino == root_st.st_ino) return chain;
        platform::UniqueFd up(::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!up.valid()) return std::nullopt;
        struct stat up_st {};
        if (::fstat(up.get(), &up_st) != 0) return std::nullopt;
        // The top of the namespace: ".." of the root is the root.
        if (up_st.st_dev == st.st_dev && up_st.st_ino == st.st_ino) return chain;
        // The parent was opened through the old descriptor, so that one can be given up only now.
        // `folder_fd` itself never enters `owned` and stays the caller's.
        owned = std::move(up);
        fd = owned.get();
    }
    return std::nullopt;
}

// The first class that fits the peer decides, even when a later one would allow more. With mode
// 0705, a member of the folder's group asking for 4 gets (0705 >> 3) & 7 = 0 and is refused,
// though others have 5.
bool permits(const AccessNode& node, const Peer& peer, unsigned want) {
    if (peer.uid == 0) return true;
    const auto grants = [want](unsigned perm) { return (perm & want) == want; };
    if (!node.has_acl) {
        if (peer.uid == node.uid) return grants((node.mode >> 6) & 7);
        if (peer.in_group(node.gid)) return grants((node.mode >> 3) & 7);
        return grants(node.mode & 7);
    }
    // Collected in a pass of their own, as the checks below need them whatever the order of the
    // entries. Without a mask entry, 7 limits nothing.
    unsigned mask = 7, other = 0, owner = 0;
    for (const auto& e : node.acl) {
        if (e.tag == ACL_MASK) mask = e.perm;
        if (e.tag == ACL_OTHER) other = e.perm;
        if (e.tag == ACL_USER_OBJ) owner = e.perm;
    }
    if (peer.uid == node.uid) return grants(owner);
    for (const auto& e : node.acl)
        if (e.tag == ACL_USER && e.id == peer.uid) return grants(e.perm & mask);
    // One matching group entry must grant all of `want`: read from one group and search from
    // another do not add up to 5. A match that grants too little still keeps the peer from falling
    // through to `other`.
    bool group_matched = false;
    for (const auto& e : node.acl) {
        const bool match = (e.tag == ACL_GROUP_OBJ && peer.in_group(node.gid)) ||
                           (e.tag == ACL_GROUP && peer.in_group(static_cast<gid_t>(e.id)));
        if (!match) continue;
        if (grants(e.perm & mask)) return true;
        group_matched = true;
    }
    if (group_matched) return false;
    return grants(other);
}

bool may_list(const AccessChain& chain, const Peer& peer) {
    if (chain.empty() || !permits(chain.front(), peer, 4)) return false;
    return std::all_of(chain.begin() + 1, chain.end(),
                       [&](const AccessNode& n) { return permits(n, peer, 1); });
}

} // namespace tessaly::journald
