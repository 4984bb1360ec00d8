// The local channel of the single instance on Windows: a named pipe through Qt's local socket.
#include "main/shell/SingleInstance.hpp"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

#include "back_function/common/console.hpp"

namespace tessaly {
namespace {

constexpr char SHOW_REQUEST[] = "show\n";

// What is left of `deadline`, at least 1 ms, for Qt's waits (where 0 would not wait at all).
int remaining_ms(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 60000));
}

} // namespace

void SingleInstance::listen(bool name_is_ours) {
    auto* server = new QLocalServer(this);
    listener_ = server;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a process that ended, when the lock says none is running.
    if (name_is_ours) QLocalServer::removeServer(server_name_);
    if (!server->listen(server_name_)) {
        common::print_error_line("Cannot listen on " + server_name_.toStdString() + ": " +
                                 server->errorString().toStdString() +
                                 "; a second start cannot bring this window forward.");
        return;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains("show")) Q_EMIT show_requested();
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::ask_running_to_show(int timeout_ms) {
    // The running program may have just taken the lock and not yet be listening.
    const QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(server_name_);
        if (socket.waitForConnected(remaining_ms(deadline))) {
            socket.write(SHOW_REQUEST);
            const bool sent = socket.waitForBytesWritten(remaining_ms(deadline));
            // The running program closes the connection once it has read the request.
            if (sent && socket.state() == QLocalSocket::ConnectedState)
                socket.waitForDisconnected(remaining_ms(deadline));
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace tessaly
