#include "main/shell/SingleInstance.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "platform/instance_lock.hpp"

namespace tessaly {
namespace {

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

SingleInstance::~SingleInstance() {
    // The socket goes before the lock: a start that takes the lock next must not lose the socket
    // it has just made to this one's cleanup.
    delete listener_;
    listener_ = nullptr;
    lock_.reset();
}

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

} // namespace tessaly
