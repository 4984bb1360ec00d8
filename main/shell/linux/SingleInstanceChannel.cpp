// The local channel of the single instance on Linux: a Unix socket watched by the event loop.
// Written here rather than with Qt's local socket, whose network module brings Kerberos and a
// proxy library into every start for a five-byte message.
#include "main/shell/SingleInstance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "back_function/common/console.hpp"

namespace tessaly {
namespace {

constexpr char SHOW_REQUEST[] = "show\n";
constexpr std::size_t INSTANCE_REQUEST_LIMIT = 64; // a request is one short word; more is not ours

// As Qt places a local socket: a bare name in the temporary folder.
QByteArray instance_socket_file(const QString& name) {
    return QFile::encodeName(QDir::isAbsolutePath(name) ? name : QDir(QDir::tempPath()).filePath(name));
}

bool instance_socket_address(const QByteArray& file, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (file.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, file.constData(), static_cast<std::size_t>(file.size()));
    return true;
}

// The listening socket; closing it removes its file, as a local server does.
class InstanceListener : public QObject {
public:
    InstanceListener(QObject* parent, int fd, QByteArray file)
        : QObject(parent), fd_(fd), file_(std::move(file)) {}
    ~InstanceListener() override {
        ::close(fd_);
        ::unlink(file_.constData());
    }
    int fd() const { return fd_; }

private:
    int fd_;
    QByteArray file_;
};

// One connected later start: reads its request, then closes, which tells it the request was taken.
class InstancePeer : public QObject {
public:
    InstancePeer(QObject* parent, int fd, std::function<void()> on_show)
        : QObject(parent), fd_(fd), on_show_(std::move(on_show)), notifier_(fd, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { read_some(); });
    }
    ~InstancePeer() override { ::close(fd_); }

private:
    void read_some() {
        char chunk[INSTANCE_REQUEST_LIMIT];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n > 0) received_.append(chunk, n);
        if (received_.contains("show")) on_show_();
        // Answered, ended, failed or too long: this connection is done.
        if (n <= 0 || received_.contains('\n') ||
            received_.size() >= static_cast<qsizetype>(INSTANCE_REQUEST_LIMIT) ||
            received_.contains("show")) {
            notifier_.setEnabled(false);
            deleteLater();
        }
    }

    int fd_;
    std::function<void()> on_show_;
    QSocketNotifier notifier_;
    QByteArray received_;
};

void report_instance_listen_failure(const QString& name, const std::string& reason) {
    common::print_error_line("Cannot listen on " + name.toStdString() + ": " + reason +
                             "; a second start cannot bring this window forward.");
}

} // namespace

void SingleInstance::listen(bool name_is_ours) {
    const QByteArray file = instance_socket_file(server_name_);
    sockaddr_un address;
    if (!instance_socket_address(file, address))
        return report_instance_listen_failure(server_name_, "the name is too long");
    // A socket left by a process that ended, when the lock says none is running.
    if (name_is_ours) ::unlink(file.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return report_instance_listen_failure(server_name_, std::strerror(errno));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return report_instance_listen_failure(server_name_, std::strerror(error));
    }
    // Only this user may connect, wherever the folder lies.
    auto* listener = new InstanceListener(this, fd, file);
    if (::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        const int error = errno;
        delete listener;
        return report_instance_listen_failure(server_name_, std::strerror(error));
    }
    listener_ = listener;
    auto* incoming = new QSocketNotifier(fd, QSocketNotifier::Read, listener);
    connect(incoming, &QSocketNotifier::activated, listener, [this, listener] {
        for (;;) {
            const int peer = ::accept4(listener->fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) return;
            new InstancePeer(listener, peer, [this] { Q_EMIT show_requested(); });
        }
    });
}

bool SingleInstance::ask_running_to_show(int timeout_ms) {
    const QByteArray file = instance_socket_file(server_name_);
    sockaddr_un address;
    if (!instance_socket_address(file, address)) return false;
    // The running program may have just taken the lock and not yet be listening.
    const QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const ssize_t sent = ::send(fd, SHOW_REQUEST, sizeof SHOW_REQUEST - 1, MSG_NOSIGNAL);
            // The running program closes the connection once it has read the request.
            pollfd end{fd, POLLIN, 0};
            char ignored;
            while (sent > 0 && !deadline.hasExpired() &&
                   ::poll(&end, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))) > 0)
                if (::recv(fd, &ignored, 1, 0) <= 0) break;
            ::close(fd);
            return sent == static_cast<ssize_t>(sizeof SHOW_REQUEST - 1);
        }
        ::close(fd);
        ::usleep(50 * 1000);
    }
    return false;
}

} // namespace tessaly
