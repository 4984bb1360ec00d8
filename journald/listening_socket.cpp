/*
 * Sets up the Unix socket that clients connect to and takes it away at the end. The checks run
 * from the outside in: the path's form, then the folder, then whatever already sits at the path,
 * and only then is a socket bound. Each failure returns a full sentence for the user instead of a
 * socket. The device and inode noted after binding let the removal recognise the socket it made.
 */
#include "journald/listening_socket.hpp"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessaly::journald {

namespace {

std::string kind_of(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISFIFO(mode)) return "a pipe";
    return "a special file";
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool fill_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // `sun_path` has 108 bytes on Linux and the ending zero needs one, so the longest path
    // accepted is 107 bytes. Cutting a longer one short would bind somewhere else.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a service answers at the socket (so it is not a leftover of a run that ended).
bool answers(const sockaddr_un& address) {
    platform::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return false;
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

} // namespace

std::variant<ListeningSocket, std::string> listen_at(const std::string& path) {
    const std::string refusal = "refusing to serve at " + path + ": ";
    sockaddr_un address;
    if (path.empty() || path[0] != '/') return refusal + "the socket path must be absolute";
    if (!fill_address(path, address)) return refusal + "the path is too long for a socket";
    const auto slash = path.rfind('/');
    // "/run/tessaly/journal.sock" gives "/run/tessaly". For "/x.sock" the slash is at 0, where the
    // substring would be empty, so the root is named outright.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (slash + 1 == path.size()) return refusal + "the path names a folder";

    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        // Makes one level only: when the parent is missing too, mkdir fails and the service
        // refuses. The second stat fills `st` for the ownership and mode checks below.
        if (errno != ENOENT || ::mkdir(folder.c_str(), 0755) != 0 || ::stat(folder.c_str(), &st) != 0)
            return refusal + "cannot make the folder " + folder + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return refusal + folder + " is not a folder";
    // Anyone who may change the folder could swap the socket for one of their own.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return refusal + "the folder " + folder + " belongs to uid " + std::to_string(st.st_uid);
    // In a folder with the sticky bit, other users cannot remove or rename a file that is not
    // theirs. Mode 1777 therefore passes while 0777 and 0775 are refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return refusal + "other users may change the folder " + folder + " (mode " + octal(st.st_mode) + ")";

    // lstat looks at the link itself; stat would follow it and the test for a symbolic link could
    // never be true.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return refusal + "the socket path is a symbolic link";
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return refusal + "it is " + kind_of(st.st_mode) + " owned by uid " + std::to_string(st.st_uid) +
                   " that tessaly-journald did not make";
        if (answers(address)) return refusal + "another tessaly-journald already serves there";
        // The socket of an earlier run that ended: ours to replace.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return refusal + "cannot remove the old socket: " + std::strerror(errno);
    } else if (errno != ENOENT) {
        return refusal + std::strerror(errno);
    }

    ListeningSocket socket;
    socket.path = path;
    socket.fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.fd.valid()) return refusal + std::strerror(errno);
    // Every user may connect; what each one is sent is decided per record.
    const mode_t old_mask = ::umask(0);
    // Connecting needs write permission on the socket file, and bind takes the umask away from its
    // mode, hence the 0 around this call. The umask belongs to the whole process, so a file
    // another thread made just now would be affected too.
    const int bound = ::bind(socket.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bind_error = errno;
    ::umask(old_mask);
    if (bound != 0) {
        // bind never follows a link and never replaces: something appeared there meanwhile.
        return refusal + (bind_error == EADDRINUSE
                              ? std::string("something else took the path while starting")
                              : std::strerror(bind_error));
    }
    if (::listen(socket.fd.get(), 64) != 0 || ::lstat(path.c_str(), &st) != 0)
        return refusal + std::strerror(errno);
    // The path alone does not tell this socket from one bound there later; remove_socket compares
    // this pair before it unlinks.
    socket.dev = st.st_dev;
    socket.ino = st.st_ino;
    return socket;
}

void remove_socket(const ListeningSocket& socket) {
    struct stat st {};
    if (::lstat(socket.path.c_str(), &st) == 0 && st.st_dev == socket.dev && st.st_ino == socket.ino)
        ::unlink(socket.path.c_str());
}

} // namespace tessaly::journald
