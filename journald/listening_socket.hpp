#pragma once

#include <sys/types.h>

#include <string>
#include <variant>

#include "platform/linux/unique_fd.hpp"

namespace tessaly::journald {

struct ListeningSocket {
    platform::UniqueFd fd;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Binds a listening Unix socket at `path` that every user may connect to. Refuses (with the
// reason) a path that is a symbolic link or anything this service did not make, a folder other
// users may change, and a path another running service answers at; a dead socket of an earlier
// run is replaced. The folder is made (0755) when missing.
std::variant<ListeningSocket, std::string> listen_at(const std::string& path);

// Removes the socket, unless something else has taken its place meanwhile.
void remove_socket(const ListeningSocket& socket);

} // namespace tessaly::journald
