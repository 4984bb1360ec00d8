#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace tessaly::journald {

// Who a client is, as the kernel reported it for its end of the socket (SO_PEERCRED, SO_PEERGROUPS).
struct Peer {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool in_group(gid_t g) const;
};

struct AclEntry {
    int tag = 0;       // ACL_USER, ACL_GROUP, ... as <sys/acl.h> numbers them
    unsigned id = 0;   // the user or group of ACL_USER and ACL_GROUP
    unsigned perm = 0; // 4 read, 2 write, 1 search
};

// The permission facts of one folder: owner, group, mode bits and the POSIX ACL where it has one.
struct AccessNode {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool has_acl = false;
    std::vector<AclEntry> acl;
};

// A folder first, then each folder above it up to the root.
using AccessChain = std::vector<AccessNode>;

// Reads the chain by walking ".." from an open folder, so it describes the folder itself and
// its real ancestors, whatever paths point where meanwhile. Nothing on failure.
std::optional<AccessChain> read_access_chain(int folder_fd);

// Whether the peer is granted all of `want` (4 read, 1 search) on the folder, computed as the
// kernel does for the file systems the journal watches: owner, named users, groups, other,
// limited by the ACL's mask.
bool permits(const AccessNode& node, const Peer& peer, unsigned want);

// Whether the peer could list the folder: read on it, search on every folder above it.
bool may_list(const AccessChain& chain, const Peer& peer);

} // namespace tessaly::journald
