#include "main/shell/quit_on_stop_requests.hpp"

#include <QApplication>

#include <chrono>

#include "main/shell/App.hpp"

namespace tessaly {

std::unique_ptr<platform::StopRequests> quit_on_stop_requests(const std::unique_ptr<App>& app) {
    using namespace std::chrono_literals;
    // Exit's path takes under a second (services get 900 ms); past 3 s something is stuck.
    return platform::watch_stop_requests(
        [&app] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&app] {
                    if (app)
                        app->quit_app();
                    else
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        },
        3s);
}

} // namespace tessaly
