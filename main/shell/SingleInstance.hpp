#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace tessaly {
namespace platform {
class InstanceLock;
}

// One running program per settings folder. The first start holds a lock on a file in the folder
// (the system's own, which ends with the process) and listens on a local socket named after the
// folder; a later start finds the lock taken and asks the running one to show its window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder's lock and starts listening; false when another running program holds it.
    bool acquire();
    // From a later start: asks the running program to bring its window forward; false when it
    // did not take the request within `timeout_ms`.
    bool ask_running_to_show(int timeout_ms = 2000);

    QString lock_path() const { return lock_path_; }
    QString server_name() const { return server_name_; }

Q_SIGNALS:
    void show_requested();

private:
    // Listens for later starts (in main/linux/ or main/windows/, the channel of the system).
    void listen(bool name_is_ours);

    QString lock_path_;
    QString server_name_;
    std::unique_ptr<platform::InstanceLock> lock_;
    QObject* listener_ = nullptr; // the system's listening end, in the channel file of the system
};

} // namespace tessaly
