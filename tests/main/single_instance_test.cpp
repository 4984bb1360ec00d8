// The single instance's channel inside one process: a later start's request reaches the running
// one, a socket left behind is replaced, and what is not a request is dropped.
#include "main/shell/SingleInstance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceChannel : public ::testing::Test {
protected:
    // A connected raw socket to `instance`'s name, or -1.
    static int connect_raw(const SingleInstance& instance) {
        const QByteArray file = QFile::encodeName(instance.server_name());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, file.constData(), static_cast<std::size_t>(file.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    test::TempDir settings;
    test::TempDir runtime;
    test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.path().string()};
};

TEST_F(SingleInstanceChannel, ALaterStartsRequestShowsTheRunningWindow) {
    SingleInstance running(QString::fromStdString(settings.path().string()));
    ASSERT_TRUE(running.acquire());
    int shown = 0;
    QObject::connect(&running, &SingleInstance::show_requested, &running, [&] { ++shown; });

    SingleInstance later(QString::fromStdString(settings.path().string()));
    EXPECT_FALSE(later.acquire());
    EXPECT_EQ(later.server_name(), running.server_name());
    // The asking side waits until the running one has read and closed, so it runs beside the loop.
    auto asked = std::async(std::launch::async, [&later] { return later.ask_running_to_show(10000); });
    EXPECT_TRUE(test::wait_until([&] { return shown == 1; }));
    ASSERT_TRUE(test::wait_until([&] { return asked.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(shown, 1);

    // Only its user may connect.
    struct stat status {};
    ASSERT_EQ(::stat(running.server_name().toLocal8Bit().constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceChannel, NoOneListeningIsAFailedRequest) {
    SingleInstance alone(QString::fromStdString(settings.path().string()));
    EXPECT_FALSE(alone.ask_running_to_show(200));
}

TEST_F(SingleInstanceChannel, ASocketLeftBehindIsReplacedAndTheEndedOneRemovesItsOwn) {
    QString name;
    {
        SingleInstance first(QString::fromStdString(settings.path().string()));
        ASSERT_TRUE(first.acquire());
        name = first.server_name();
        ASSERT_TRUE(fs::exists(name.toStdString()));
    }
    EXPECT_FALSE(fs::exists(name.toStdString())) << "the ended instance left its socket";

    // A killed program leaves a file under the name; the next one listens there all the same.
    {
        QFile left(name);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    }
    SingleInstance next(QString::fromStdString(settings.path().string()));
    ASSERT_TRUE(next.acquire());
    bool shown = false;
    QObject::connect(&next, &SingleInstance::show_requested, &next, [&] { shown = true; });
    const int fd = connect_raw(next);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "show\n", 5, MSG_NOSIGNAL), 5);
    EXPECT_TRUE(test::wait_until([&] { return shown; }));
    ::close(fd);
}

TEST_F(SingleInstanceChannel, WhatIsNotARequestIsDroppedAndTheConnectionClosed) {
    SingleInstance running(QString::fromStdString(settings.path().string()));
    ASSERT_TRUE(running.acquire());
    bool shown = false;
    QObject::connect(&running, &SingleInstance::show_requested, &running, [&] { shown = true; });
    for (const std::string& sent : {std::string("hide\n"), std::string(200, 'x'), std::string()}) {
        const int fd = connect_raw(running);
        ASSERT_GE(fd, 0);
        if (!sent.empty())
            ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
        else
            ::shutdown(fd, SHUT_WR);
        // The running side hangs up rather than wait for more.
        std::atomic<bool> closed = false;
        auto reader = std::async(std::launch::async, [fd, &closed] {
            char byte;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
            closed = true;
        });
        EXPECT_TRUE(test::wait_until([&] { return closed.load(); }))
            << "still open after " << sent.size() << " bytes";
        if (!closed) ::shutdown(fd, SHUT_RDWR);
        reader.wait();
        ::close(fd);
    }
    EXPECT_FALSE(shown);
}

} // namespace
} // namespace tessaly
