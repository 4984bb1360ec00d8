#include "main/shell/SingleInstance.hpp"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "platform/instance_lock.hpp"

namespace tessaly {
namespace {

constexpr char SHOW_REQUEST[] = "show\n";

// What is left of `deadline`, at least 1 ms, for Qt's waits (where 0 would not wait at all).
int remaining_ms(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 60000));
}

QString folder_key(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The home folder keeps users apart where the socket lies in a folder they share.
    const QByteArray text = (canonical.isEmpty() ? QDir::cleanPath(folder) : canonical).toUtf8() + '\n' +
                            QDir::homePath().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent) : QObject(parent) {
    const QString key = folder_key(folder);
    lock_path_ = QDir(folder).filePath(QStringLiteral(".tessaly.lock"));
    // The user's own runtime folder where there is one, so that no other user can take the name
    // first; elsewhere (Windows: a pipe name) Qt's default place.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    server_name_ = QStringLiteral("tessaly-") + key;
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) server_name_ = QDir(runtime).filePath(server_name_);
    // A settings folder we may not write still gets one instance, through a lock beside the socket.
    if (!QFileInfo(folder).isWritable())
        lock_path_ = QDir(runtime.isEmpty() ? QDir::tempPath() : runtime)
                         .filePath(QStringLiteral("tessaly-") + key + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire() {
    // The system's own lock, which ends with the process that holds it: a lock file left by a
    // killed program never keeps the next start out, whatever process number it had.
    auto attempt = platform::InstanceLock::take(common::to_path(lock_path_.toStdString()));
    if (attempt.held_by_another) return false;
    if (!attempt.lock) {
        // No lock can be made here at all; run rather than refuse to start.
        common::print_error_line("Cannot create the instance lock " + lock_path_.toStdString() + ": " +
                                 attempt.error.message() +
                                 "; a second start in this folder will not be noticed.");
        listen(false);
        return true;
    }
    lock_ = std::move(attempt.lock);
    listen(true);
    return true;
}

void SingleInstance::listen(bool name_is_ours) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a process that ended, when the lock says none is running.
    if (name_is_ours) QLocalServer::removeServer(server_name_);
    if (!server_->listen(server_name_)) {
        common::print_error_line("Cannot listen on " + server_name_.toStdString() + ": " +
                                 server_->errorString().toStdString() +
                                 "; a second start cannot bring this window forward.");
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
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
