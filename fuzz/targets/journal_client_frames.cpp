#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/targets.hpp"
#include "journald/client_session.hpp"

namespace tessaly::fuzz {

// What any local user could send the journal service, through a real session on a socket pair:
// the greeting is answered, refused or the connection ends, and nothing else happens.
void journal_client_frames(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return;
    platform::UniqueFd client(pair[1]);
    journald::ClientSession session{platform::UniqueFd(pair[0]), journald::Peer{1000, 1000, {}}, 1, 1u << 16,
                                    0};
    const std::vector<platform::journal_protocol::VolumeInfo> volumes{{1, "/", "ext4"}};
    char drain[4096];
    for (std::size_t i = 0; i < size; i += 512) {
        const std::size_t n = std::min<std::size_t>(512, size - i);
        if (::send(client.get(), data + i, n, MSG_NOSIGNAL) < 0) break;
        if (!session.read_from_client(volumes)) break;
        if (session.wants_write() && !session.write_to_client()) break;
        while (::recv(client.get(), drain, sizeof drain, 0) > 0) {
        }
    }
}

} // namespace tessaly::fuzz
