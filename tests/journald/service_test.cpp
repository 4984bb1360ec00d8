// tessaly-journald with real clients: tessaly-cli journal run as two unprivileged users, each in
// a private folder of their own and a shared one, and raw connections that misbehave.
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "platform/journal_sources.hpp"
#include "platform/linux/journal_protocol.hpp"
#include "platform/linux/unique_fd.hpp"
#include "tests/journald/service_rig.hpp"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
namespace proto = platform::journal_protocol;
using namespace std::chrono_literals;

class JournalService : public ::testing::Test {
protected:
    void SetUp() override {
        if (!rig.unavailable().empty()) GTEST_SKIP() << rig.unavailable();
    }

    // A connection of the test's own, which greets with `version` and then does what the test says.
    platform::UniqueFd connect_raw(std::uint32_t version = proto::VERSION) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, rig.socket().c_str());
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::string hello;
        proto::append_hello(hello, proto::Hello{version});
        // A refused connection may be closed before the greeting goes; what it was told is read all the same.
        [[maybe_unused]] auto sent = ::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL);
        return fd;
    }

    // The service's messages on a raw connection, read until `enough` says so or the end. What
    // came after that message stays buffered for the next call on the same connection.
    std::vector<proto::ServiceMessage>
    read_raw(int fd, const std::function<bool(const proto::ServiceMessage&)>& enough,
             std::chrono::milliseconds limit = 10s) {
        timeval tv{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        proto::FrameReader& reader = readers_[fd];
        std::vector<proto::ServiceMessage> messages;
        std::vector<std::byte> bytes(1 << 16);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            while (auto frame = reader.next()) {
                auto decoded = proto::decode_service_frame(*frame);
                if (const auto* error = std::get_if<proto::DecodeError>(&decoded))
                    ADD_FAILURE() << "the service sent what its clients cannot read: " << error->text;
                if (!std::holds_alternative<proto::ServiceMessage>(decoded)) return messages;
                messages.push_back(std::get<proto::ServiceMessage>(decoded));
                if (enough(messages.back())) return messages;
            }
            EXPECT_FALSE(reader.failed()) << reader.error();
            if (reader.failed()) return messages;
            const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), 0);
            if (n == 0) break;
            if (n > 0) reader.feed(std::span(bytes.data(), static_cast<std::size_t>(n)));
        }
        return messages;
    }

    // A connection that the service takes for `user`'s: the socket is connected by a child that
    // has become that user, which is what the kernel records for the peer, and then read here.
    platform::UniqueFd connect_as(const User& user) {
        platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, rig.socket().c_str());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0 &&
                            ::setresuid(user.uid, user.uid, user.uid) == 0 &&
                            ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not connect as uid " << user.uid;
        std::string hello;
        proto::append_hello(hello, proto::Hello{});
        [[maybe_unused]] auto sent = ::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL);
        return fd;
    }

    ServiceRig rig;
    std::map<int, proto::FrameReader> readers_;
};

// A file name as the records carry it (UTF-16LE), for looking for it in the bytes on the wire.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out.append({c, '\0'});
    return out;
}

// What came on a raw connection until the records named `last` (UTF-16LE) arrived: the
// records' bytes and the paths the service answered.
struct Wire {
    std::string records;
    std::vector<std::string> paths;
    bool contains_name(const std::string& name) const {
        return records.find(utf16(name)) != std::string::npos;
    }
    bool mentions_path(const std::string& fragment) const {
        return std::any_of(paths.begin(), paths.end(),
                           [&](const std::string& p) { return p.find(fragment) != std::string::npos; });
    }
};

// A client's events of files under `folder`; the rest of the machine goes on meanwhile.
std::vector<nlohmann::json> events_under(const Child& client, const std::string& folder) {
    std::vector<nlohmann::json> out;
    for (auto& e : events_of(client))
        if (e.value("src_path", "").rfind(folder + "/", 0) == 0) out.push_back(std::move(e));
    return out;
}

// Events of one client whose source and destination are the same path: a rename that is none.
std::vector<nlohmann::json> renames_to_themselves(const Child& client) {
    std::vector<nlohmann::json> out;
    for (const auto& e : events_of(client))
        if (e.contains("dest_path") && e["dest_path"].is_string() &&
            e.value("dest_path", "") == e.value("src_path", ""))
            out.push_back(e);
    return out;
}

bool mentions(const Child& client, const std::string& fragment) {
    for (const auto& e : events_of(client))
        if (e.value("src_path", "").find(fragment) != std::string::npos ||
            e.value("dest_path", "").find(fragment) != std::string::npos)
            return true;
    return false;
}

TEST_F(JournalService, EachUserSeesTheirOwnAndTheSharedFilesButNeverAnothersPrivateOnes) {
    rig.start_service();
    Child& ann = rig.start_client(ANN, "ann-home");
    Child& bob = rig.start_client(BOB, "bob-home");
    EXPECT_TRUE(ann.wait_for_text("through the journal service")) << ann.text();

    // Each step waits until it was seen, so no two steps of one file fall into one read.
    const auto step = [&](const User& who, const std::string& script) {
        ASSERT_EQ(run_as(who, script), 0) << script;
    };
    const std::string a = rig.path("ann-private"), b = rig.path("bob-private"), s = rig.path("shared");
    step(ANN, "echo x > " + a + "/a1.txt && echo x > " + s + "/from-ann.txt");
    step(BOB, "echo x > " + b + "/b1.txt && echo x > " + s + "/from-bob.txt");
    for (Child* c : {&ann, &bob}) {
        EXPECT_TRUE(wait_for_event(*c, "created", s + "/from-ann.txt")) << c->text();
        EXPECT_TRUE(wait_for_event(*c, "created", s + "/from-bob.txt")) << c->text();
    }
    EXPECT_TRUE(wait_for_event(ann, "created", a + "/a1.txt"));
    EXPECT_TRUE(wait_for_event(bob, "created", b + "/b1.txt"));

    step(ANN, "mv " + a + "/a1.txt " + a + "/a2.txt && mv " + s + "/from-ann.txt " + s + "/ann2.txt");
    step(BOB, "mv " + b + "/b1.txt " + b + "/b2.txt && mv " + s + "/from-bob.txt " + s + "/bob2.txt");
    EXPECT_TRUE(wait_for_event(ann, "renamed", a + "/a1.txt", a + "/a2.txt"));
    EXPECT_TRUE(wait_for_event(bob, "renamed", b + "/b1.txt", b + "/b2.txt"));
    for (Child* c : {&ann, &bob}) {
        EXPECT_TRUE(wait_for_event(*c, "renamed", s + "/from-ann.txt", s + "/ann2.txt"));
        EXPECT_TRUE(wait_for_event(*c, "renamed", s + "/from-bob.txt", s + "/bob2.txt"));
    }

    step(ANN, "rm " + a + "/a2.txt " + s + "/ann2.txt");
    step(BOB, "rm " + b + "/b2.txt " + s + "/bob2.txt");
    EXPECT_TRUE(wait_for_event(ann, "deleted", a + "/a2.txt"));
    EXPECT_TRUE(wait_for_event(bob, "deleted", b + "/b2.txt"));
    for (Child* c : {&ann, &bob}) {
        EXPECT_TRUE(wait_for_event(*c, "deleted", s + "/ann2.txt"));
        EXPECT_TRUE(wait_for_event(*c, "deleted", s + "/bob2.txt"));
    }

    // Nothing of the other's private folder, nor of the rig's own folder, which neither may list.
    EXPECT_FALSE(mentions(ann, "bob-private")) << ann.text();
    EXPECT_FALSE(mentions(bob, "ann-private")) << bob.text();
    EXPECT_FALSE(mentions(ann, rig.path("run")));
    EXPECT_FALSE(mentions(bob, rig.path("ann-home")));
}

TEST_F(JournalService, AClientThatStopsReadingDelaysNoOneAndIsToldWhatItLost) {
    // Room enough for a client that reads, on a busy machine; far too little for the flood (the
    // stalled client's socket buffer takes a few hundred KiB more).
    rig.start_service({"--client-queue-bytes", "65536"});
    Child& ann = rig.start_client(ANN, "ann-home");
    platform::UniqueFd stalled = connect_raw();
    // A folder at the volume's top of its own, so the flood mutes no folder of the rig.
    const fs::path flood = rig.root().parent_path() / (rig.root().filename().string() + "-flood");
    fs::create_directory(flood);
    ::chmod(flood.c_str(), 0777);
    ASSERT_EQ(
        run_as(ANN, "cd " + flood.string() + " && i=0; while [ $i -lt 12000 ]; do : > f$i; i=$((i+1)); done"),
        0);

    // A reading client on a slow machine (two cores, sanitizers) may itself still be working
    // through the flood, or lose part of it; what it must not do is wait for the stalled one. So a
    // file is made again every few seconds until the reading client shows one.
    bool seen = false;
    for (int attempt = 0; attempt < 6 && !seen; ++attempt) {
        const std::string after = rig.path("shared/after-the-flood-" + std::to_string(attempt) + ".txt");
        ASSERT_EQ(run_as(ANN, "echo x > " + after), 0);
        seen = wait_for_event(ann, "created", after, std::nullopt, 5s);
    }
    EXPECT_TRUE(seen) << ann.text();

    // The stalled client reads at last: what it missed is counted, and what came after follows.
    bool told = false, later_records = false;
    read_raw(stalled.get(), [&](const proto::ServiceMessage& m) {
        if (const auto* lost = std::get_if<proto::Lost>(&m))
            told = lost->count > 0;
        else if (told && std::holds_alternative<proto::Records>(m))
            later_records = true;
        return told;
    });
    EXPECT_TRUE(told);
    std::error_code ec;
    fs::remove_all(flood, ec);
    ASSERT_EQ(run_as(ANN, "echo x > " + rig.path("shared/once-more.txt")), 0);
    read_raw(stalled.get(), [&](const proto::ServiceMessage& m) {
        later_records = later_records || std::holds_alternative<proto::Records>(m);
        return later_records;
    });
    EXPECT_TRUE(later_records);
}

// However much room each client may take, all of them together take no more than the bound:
// stalled clients lose records far below their own limits, are told so, and get what follows.
TEST_F(JournalService, StalledClientsTogetherTakeNoMoreThanTheBound) {
    rig.start_service({"--client-queue-bytes", std::to_string(64u << 20), "--total-queue-bytes", "262144"});
    platform::UniqueFd older = connect_raw();
    read_raw(older.get(),
             [](const proto::ServiceMessage& m) { return std::holds_alternative<proto::Welcome>(m); });
    platform::UniqueFd newer = connect_raw();
    read_raw(newer.get(),
             [](const proto::ServiceMessage& m) { return std::holds_alternative<proto::Welcome>(m); });
    const fs::path flood = rig.root().parent_path() / (rig.root().filename().string() + "-flood");
    fs::create_directory(flood);
    ::chmod(flood.c_str(), 0777);
    ASSERT_EQ(
        run_as(ANN, "cd " + flood.string() + " && i=0; while [ $i -lt 12000 ]; do : > f$i; i=$((i+1)); done"),
        0);
    // Each reads at last: first until it is told what it lost, then, with both reading, until a
    // file made afterwards arrives.
    std::uint64_t older_lost = 0, newer_lost = 0;
    const auto read_until = [&](int fd, std::uint64_t& lost, const std::string& name) {
        bool told = false, arrived = false;
        read_raw(
            fd,
            [&](const proto::ServiceMessage& m) {
                if (const auto* l = std::get_if<proto::Lost>(&m)) lost += l->count, told = true;
                if (const auto* r = std::get_if<proto::Records>(&m))
                    arrived = arrived || (!name.empty() && r->records.find(utf16(name)) != std::string::npos);
                return name.empty() ? told : arrived;
            },
            30s);
        return name.empty() ? told : arrived;
    };
    EXPECT_TRUE(read_until(older.get(), older_lost, {}));
    read_until(newer.get(), newer_lost, {});
    ASSERT_EQ(run_as(ANN, "echo x > " + rig.path("shared/after-the-flood.txt")), 0);
    EXPECT_TRUE(read_until(older.get(), older_lost, "after-the-flood.txt"));
    EXPECT_TRUE(read_until(newer.get(), newer_lost, "after-the-flood.txt"));
    // The one behind the longest loses first; which of the two that was is the kernel's to say.
    EXPECT_GT(older_lost + newer_lost, 0u);
    std::error_code ec;
    fs::remove_all(flood, ec);
}

// A client refused again and again is one line of the service's log, not one per attempt.
TEST_F(JournalService, RefusalsOfOneUserAreLoggedOnceAMinute) {
    Child& service = rig.start_service({"--max-clients-per-user", "1"});
    platform::UniqueFd first = connect_raw();
    read_raw(first.get(),
             [](const proto::ServiceMessage& m) { return std::holds_alternative<proto::Welcome>(m); });
    for (int i = 0; i < 50; ++i) {
        platform::UniqueFd refused = connect_raw();
        read_raw(refused.get(),
                 [](const proto::ServiceMessage& m) { return std::holds_alternative<proto::Refused>(m); });
    }
    ASSERT_TRUE(service.wait_for_text("refused: too many clients")) << service.text();
    const std::string log = service.text();
    std::size_t lines = 0;
    for (std::size_t at = log.find("refused: too many clients"); at != std::string::npos;
         at = log.find("refused: too many clients", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(JournalService, ClientsSayWhenTheServiceGoesAndReconnectWhenItIsBack) {
    rig.start_service();
    Child& ann = rig.start_client(ANN, "ann-home");
    rig.kill_service();
    EXPECT_TRUE(ann.wait_for_text("went away")) << ann.text();
    EXPECT_TRUE(ann.wait_for_text("watching the home folder only")) << ann.text();

    rig.start_service(); // on the socket the killed service left behind
    EXPECT_TRUE(ann.wait_for_text("watching all local volumes through the journal service", 2, 8s))
        << ann.text();
    EXPECT_TRUE(ann.wait_for_text("] Journal OK", 3));
    // Outside the home folder: only the service can have seen it.
    ASSERT_EQ(run_as(ANN, "echo x > " + rig.path("ann-private/back.txt")), 0);
    EXPECT_TRUE(wait_for_event(ann, "created", rig.path("ann-private/back.txt"))) << ann.text();
}

TEST_F(JournalService, ChildrenOfARenamedFolderHaveTheirNewPathsAtOnce) {
    rig.start_service();
    Child& ann = rig.start_client(ANN, "ann-home");
    const std::string s = rig.path("shared");
    ASSERT_EQ(run_as(ANN, "mkdir " + s + "/old && echo x > " + s + "/old/a.txt"), 0);
    ASSERT_TRUE(wait_for_event(ann, "created", s + "/old/a.txt")) << ann.text();
    ASSERT_EQ(run_as(ANN, "mv " + s + "/old " + s + "/new"), 0);
    ASSERT_TRUE(wait_for_event(ann, "renamed", s + "/old", s + "/new")) << ann.text();
    ASSERT_EQ(run_as(ANN, "echo x > " + s + "/new/b.txt && mv " + s + "/new/a.txt " + s + "/new/c.txt"), 0);
    EXPECT_TRUE(wait_for_event(ann, "created", s + "/new/b.txt")) << ann.text();
    EXPECT_TRUE(wait_for_event(ann, "renamed", s + "/new/a.txt", s + "/new/c.txt")) << ann.text();
}

// A loop-mounted volume during a run: the service starts reading it within seconds, clients
// read it on the connection they have, and it can be unmounted while the service goes on.
TEST_F(JournalService, AVolumeMountedDuringARunIsServedAndCanBeUnmounted) {
    const fs::path image = rig.root() / "stick.img", mount = rig.root() / "shared/stick";
    if (std::system(("truncate -s 32M '" + image.string() + "' && mkfs.ext4 -q -F '" + image.string() +
                     "' >/dev/null 2>&1")
                        .c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 is not available";
    fs::create_directory(mount);
    Child& service = rig.start_service();
    Child& ann = rig.start_client(ANN, "ann-home");
    ASSERT_TRUE(ann.wait_for_text("through the journal service")) << ann.text();
    if (std::system(("mount -o loop '" + image.string() + "' '" + mount.string() + "' && chmod 1777 '" +
                     mount.string() + "'")
                        .c_str()) != 0)
        GTEST_SKIP() << "no loop mounts here";
    EXPECT_TRUE(service.wait_for_text("Диски для моніторингу: ['" + mount.string() + "']")) << service.text();
    EXPECT_TRUE(service.wait_for_text("[Drive-" + mount.string() + "] Journal OK")) << service.text();
    // The client hears of the new volume and reads it on the same connection.
    EXPECT_TRUE(ann.wait_for_text("[Drive-" + mount.string() + "] Journal OK")) << ann.text();
    ASSERT_EQ(run_as(ANN, "echo x > " + mount.string() + "/on-the-stick.txt"), 0);
    EXPECT_TRUE(wait_for_event(ann, "created", mount.string() + "/on-the-stick.txt")) << ann.text();

    const int unmounted = std::system(("umount '" + mount.string() + "'").c_str());
    if (unmounted != 0) std::system(("umount -l '" + mount.string() + "'").c_str());
    ASSERT_EQ(unmounted, 0) << "the volume was busy";
    EXPECT_TRUE(service.wait_for_text("The volume " + mount.string() + " was unmounted: its reader ends."))
        << service.text();
    EXPECT_TRUE(
        ann.wait_for_text("[Drive-" + mount.string() + "] the journal service stopped watching a volume"))
        << ann.text();
    ASSERT_EQ(run_as(ANN, "echo x > " + rig.path("ann-private/after.txt")), 0);
    EXPECT_TRUE(wait_for_event(ann, "created", rig.path("ann-private/after.txt"))) << ann.text();
    // Neither the mount nor the unmount cost a reconnection, in which records would be lost.
    EXPECT_EQ(ann.text().find("went away"), std::string::npos) << ann.text();
    EXPECT_EQ(service.text().find(mount.string() + "] starting again"), std::string::npos);
}

TEST_F(JournalService, TheHomeFolderIsWatchedWithTheUsersOwnRightsWhenNoServiceAnswers) {
    Child& ann = rig.start_client(ANN, "ann-home", rig.path("run/none.sock"));
    EXPECT_TRUE(ann.wait_for_text("the journal service is not running")) << ann.text();
    const std::string h = rig.path("ann-home");
    const auto step = [&](const std::string& script) {
        ASSERT_EQ(run_as(ANN, "cd " + h + " && " + script), 0);
    };

    step("mkdir docs other && echo x > docs/a.txt");
    EXPECT_TRUE(wait_for_event(ann, "created", h + "/docs/a.txt")) << ann.text();
    step("mv docs/a.txt docs/b.txt");
    EXPECT_TRUE(wait_for_event(ann, "renamed", h + "/docs/a.txt", h + "/docs/b.txt")) << ann.text();
    step("mv docs/b.txt other/b.txt");
    EXPECT_TRUE(wait_for_event(ann, "moved", h + "/docs/b.txt", h + "/other/b.txt"));
    // A renamed folder's later files carry its new name.
    step("mv docs papers && sleep 0.1 && echo x > papers/c.txt");
    EXPECT_TRUE(wait_for_event(ann, "renamed", h + "/docs", h + "/papers"));
    EXPECT_TRUE(wait_for_event(ann, "created", h + "/papers/c.txt")) << ann.text();
    // Files made in a new folder before its watch was in place are seen all the same.
    step("mkdir -p fresh/deep && echo x > fresh/deep/d.txt");
    EXPECT_TRUE(wait_for_event(ann, "created", h + "/fresh/deep/d.txt")) << ann.text();
    // Into the trash is a deletion with the trash as its destination.
    step("mkdir -p .local/share/Trash/files && sleep 0.1 && mv other/b.txt .local/share/Trash/files/b.txt");
    EXPECT_TRUE(wait_for_event(ann, "deleted", h + "/other/b.txt", h + "/.local/share/Trash/files/b.txt"))
        << ann.text();
    step("rm papers/c.txt");
    EXPECT_TRUE(wait_for_event(ann, "deleted", h + "/papers/c.txt"));

    ASSERT_EQ(run_as(ANN, "echo x > " + rig.path("ann-private/outside.txt")), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(mentions(ann, "ann-private")) << "outside the home folder";
}

// A file made in a private folder that is gone again by the time the service reads: others see
// the file only where it arrived, and nothing of where it was, neither in rows nor on the wire.
TEST_F(JournalService, AFileMadeInAPrivateFolderAndMovedOutShowsOthersOnlyItsArrival) {
    rig.start_service();
    Child& ann = rig.start_client(ANN, "ann-home");
    Child& bob = rig.start_client(BOB, "bob-home");
    platform::UniqueFd wire_fd = connect_as(BOB);
    const std::string p = rig.path("ann-private"), s = rig.path("shared");
    constexpr int ROUNDS = 10;
    for (int i = 0; i < ROUNDS; ++i) {
        const std::string n = std::to_string(i), payroll = p + "/T/PAYROLL-" + n + ".xlsx",
                          report = s + "/report-" + n + ".xlsx";
        ASSERT_EQ(run_as(ANN, "mkdir -m 700 " + p + "/T && echo q > " + payroll + " && mv " + payroll + " " +
                                  report + " && rmdir " + p + "/T"),
                  0);
        EXPECT_TRUE(wait_for_event(bob, "created", report)) << bob.text();
        // Ann saw it made in T and moved, or, when T was gone before the service looked, made
        // where it is: either is true.
        EXPECT_TRUE(ann.wait_for_line([&](const std::string& line) {
            auto e = nlohmann::json::parse(line, nullptr, false);
            if (e.is_discarded()) return false;
            const auto action = e.value("action_type", ""), src = e.value("src_path", ""),
                       dest = e.value("dest_path", "");
            return (action == "created" && src == report) ||
                   (action == "moved" && src == payroll && dest == report);
        })) << ann.text();
    }
    ASSERT_EQ(run_as(ANN, "echo x > " + s + "/end.txt"), 0);
    ASSERT_TRUE(wait_for_event(bob, "created", s + "/end.txt")) << bob.text();

    std::size_t bob_rows = 0;
    for (const auto& e : events_under(bob, rig.root().string())) {
        if (e.value("src_path", "") == s + "/end.txt") continue;
        ++bob_rows;
        EXPECT_EQ(e.value("action_type", ""), "created") << e.dump();
        EXPECT_EQ(e.value("src_path", "").rfind(s + "/report-", 0), 0u) << e.dump();
    }
    EXPECT_EQ(bob_rows, std::size_t(ROUNDS)) << bob.text();
    EXPECT_TRUE(renames_to_themselves(bob).empty()) << bob.text();
    EXPECT_TRUE(renames_to_themselves(ann).empty()) << ann.text();

    Wire wire;
    read_raw(wire_fd.get(), [&](const proto::ServiceMessage& m) {
        if (const auto* r = std::get_if<proto::Records>(&m)) {
            wire.records += r->records;
            for (const auto& [id, path] : r->answers)
                wire.paths.push_back(path);
        }
        return wire.contains_name("end.txt");
    });
    ASSERT_TRUE(wire.contains_name("end.txt"));
    EXPECT_TRUE(wire.contains_name("report-0.xlsx"));
    EXPECT_FALSE(wire.contains_name("PAYROLL")) << "a private name went to another user";
    EXPECT_FALSE(wire.mentions_path("ann-private"));
}

// Across the line of what another user may see, a move is an arrival or a departure for them.
TEST_F(JournalService, MovesIntoAndOutOfASharedFolderAppearAndDisappearForOthers) {
    rig.start_service();
    Child& ann = rig.start_client(ANN, "ann-home");
    Child& bob = rig.start_client(BOB, "bob-home");
    platform::UniqueFd wire_fd = connect_as(BOB);
    const std::string p = rig.path("ann-private"), s = rig.path("shared");
    const auto step = [&](const std::string& script) { ASSERT_EQ(run_as(ANN, script), 0) << script; };

    step("echo x > " + p + "/draft.txt && mkdir " + p + "/plans");
    ASSERT_TRUE(wait_for_event(ann, "created", p + "/plans")) << ann.text();
    step("mv " + p + "/draft.txt " + s + "/final.txt && mv " + p + "/plans " + s + "/plans");
    EXPECT_TRUE(wait_for_event(bob, "created", s + "/final.txt")) << bob.text();
    EXPECT_TRUE(wait_for_event(bob, "created", s + "/plans")) << bob.text();
    EXPECT_TRUE(wait_for_event(ann, "moved", p + "/draft.txt", s + "/final.txt")) << ann.text();
    EXPECT_TRUE(wait_for_event(ann, "moved", p + "/plans", s + "/plans")) << ann.text();

    step("mv " + s + "/final.txt " + p + "/kept.txt");
    EXPECT_TRUE(wait_for_event(bob, "deleted", s + "/final.txt")) << bob.text();
    EXPECT_TRUE(wait_for_event(ann, "moved", s + "/final.txt", p + "/kept.txt")) << ann.text();
    step("echo x > " + s + "/end.txt");
    ASSERT_TRUE(wait_for_event(bob, "created", s + "/end.txt")) << bob.text();

    EXPECT_EQ(events_under(bob, rig.root().string()).size(), 4u) << bob.text();
    EXPECT_FALSE(mentions(bob, "ann-private")) << bob.text();
    Wire wire;
    read_raw(wire_fd.get(), [&](const proto::ServiceMessage& m) {
        if (const auto* r = std::get_if<proto::Records>(&m)) {
            wire.records += r->records;
            for (const auto& [id, path] : r->answers)
                wire.paths.push_back(path);
        }
        return wire.contains_name("end.txt");
    });
    ASSERT_TRUE(wire.contains_name("end.txt"));
    for (const char* name : {"draft.txt", "kept.txt"})
        EXPECT_FALSE(wire.contains_name(name)) << name << " went to another user";
    EXPECT_FALSE(wire.mentions_path("ann-private"));
}

// A folder made private is private for the very next file in it.
TEST_F(JournalService, AFolderMadePrivateHidesTheNextFileAtOnce) {
    rig.start_service();
    Child& ann = rig.start_client(ANN, "ann-home");
    Child& bob = rig.start_client(BOB, "bob-home");
    const std::string s = rig.path("shared"), open = rig.path("shared/open");
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(run_as(ANN, "mkdir -m 755 " + open + " && echo x > " + open + "/seen-" + n + ".txt"), 0);
        ASSERT_TRUE(wait_for_event(bob, "created", open + "/seen-" + n + ".txt")) << bob.text();
        ASSERT_EQ(run_as(ANN, "chmod 700 " + open + " && echo x > " + open + "/secret-" + n + ".txt"), 0);
        EXPECT_TRUE(wait_for_event(ann, "created", open + "/secret-" + n + ".txt")) << ann.text();
        ASSERT_EQ(run_as(ANN, "rm -r " + open), 0);
    }
    ASSERT_EQ(run_as(ANN, "echo x > " + s + "/end.txt"), 0);
    ASSERT_TRUE(wait_for_event(bob, "created", s + "/end.txt")) << bob.text();
    EXPECT_FALSE(mentions(bob, "secret")) << bob.text();
}

// Folders made and filled at once, and files moved into a folder made just before: each file is
// told once, as what happened to it.
TEST_F(JournalService, TheHomeWatcherTellsEachFileOfANewFolderOnceAndTruly) {
    Child& ann = rig.start_client(ANN, "ann-home", rig.path("run/none.sock"));
    ASSERT_TRUE(ann.wait_for_text("the journal service is not running")) << ann.text();
    const std::string h = rig.path("ann-home");
    const auto step = [&](const std::string& script) {
        ASSERT_EQ(run_as(ANN, "cd " + h + " && " + script), 0);
    };
    step("mkdir a b");
    // Few enough files a second that no storm mutes the folder.
    constexpr int ROUNDS = 8, FILES = 5;
    for (int i = 0; i < ROUNDS; ++i) {
        const std::string n = std::to_string(i), note = "a/note-" + n + ".txt", texts = "b/texts-" + n;
        step("sleep 0.5 && echo x > " + note);
        ASSERT_TRUE(wait_for_event(ann, "created", h + "/" + note)) << ann.text();
        step("mkdir -p fill-" + n + "/sub && i=0; while [ $i -lt " + std::to_string(FILES) +
             " ]; do echo x > fill-" + n + "/f$i.txt; i=$((i+1)); done; echo x > fill-" + n +
             "/sub/s.txt; mkdir " + texts + " && mv " + note + " " + texts + "/");
        EXPECT_TRUE(wait_for_event(ann, "moved", h + "/" + note, h + "/" + texts + "/note-" + n + ".txt"))
            << ann.text();
        EXPECT_TRUE(wait_for_event(ann, "created", h + "/fill-" + n + "/sub/s.txt")) << ann.text();
        step("mv " + texts + "/note-" + n + ".txt " + note);
        EXPECT_TRUE(wait_for_event(ann, "moved", h + "/" + texts + "/note-" + n + ".txt", h + "/" + note))
            << ann.text();
    }
    step("echo x > end.txt");
    ASSERT_TRUE(wait_for_event(ann, "created", h + "/end.txt")) << ann.text();

    std::map<std::string, int> created;
    for (const auto& e : events_of(ann))
        if (e.value("action_type", "") == "created") ++created[e.value("src_path", "")];
    for (int i = 0; i < ROUNDS; ++i) {
        const std::string n = std::to_string(i);
        for (int f = 0; f < FILES; ++f)
            EXPECT_EQ(created[h + "/fill-" + n + "/f" + std::to_string(f) + ".txt"], 1)
                << "fill-" << n << "/f" << f;
        EXPECT_EQ(created[h + "/fill-" + n + "/sub/s.txt"], 1);
        EXPECT_EQ(created[h + "/fill-" + n + "/sub"], 1);
        EXPECT_EQ(created[h + "/b/texts-" + n + "/note-" + n + ".txt"], 0)
            << "a file moved in is no creation";
    }
    EXPECT_TRUE(renames_to_themselves(ann).empty()) << ann.text();
}

TEST_F(JournalService, ARefusedClientIsToldWhy) {
    rig.start_service({"--max-clients-per-user", "1"});
    const auto refusal = [&](int fd) {
        std::string reason;
        read_raw(fd, [&](const proto::ServiceMessage& m) {
            if (const auto* r = std::get_if<proto::Refused>(&m)) reason = r->reason;
            return std::holds_alternative<proto::Refused>(m) || std::holds_alternative<proto::Welcome>(m);
        });
        return reason;
    };
    EXPECT_NE(
        refusal(connect_raw(proto::VERSION + 1).get()).find("version " + std::to_string(proto::VERSION + 1)),
        std::string::npos);
    platform::UniqueFd first = connect_raw();
    EXPECT_EQ(refusal(first.get()), ""); // welcomed
    EXPECT_NE(refusal(connect_raw().get()).find("at most"), std::string::npos);
    // The program's own client, refused the moment it connects, still hears why (again and again:
    // the refusal may come before or after its greeting).
    for (int i = 0; i < 20; ++i) {
        const auto attempt = platform::connect_journal_service(rig.socket());
        ASSERT_EQ(attempt.outcome, platform::ServiceAttempt::Outcome::Refused) << attempt.detail;
        EXPECT_NE(attempt.detail.find("at most"), std::string::npos) << attempt.detail;
    }
}

TEST_F(JournalService, KeepsOnlyItsTwoCapabilitiesAndGainsNoOthers) {
    Child& service = rig.start_service();
    const std::string status = [&] {
        std::ifstream in("/proc/" + std::to_string(service.pid()) + "/status");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    // CAP_DAC_READ_SEARCH (2) and CAP_SYS_ADMIN (21).
    for (const char* set : {"CapPrm", "CapEff", "CapBnd"})
        EXPECT_NE(status.find(std::string(set) + ":\t0000000000200004"), std::string::npos) << status;
    for (const char* set : {"CapInh", "CapAmb"})
        EXPECT_NE(status.find(std::string(set) + ":\t0000000000000000"), std::string::npos) << status;
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos);
}

struct BadPath {
    const char* name;
    std::function<void(const fs::path& socket)> prepare;
    const char* reason;
};

class JournalServiceSocket : public JournalService, public ::testing::WithParamInterface<BadPath> {};

TEST_P(JournalServiceSocket, IsRefusedWithAClearMessage) {
    GetParam().prepare(rig.socket());
    Child service({rig.journald().string(), "--socket", rig.socket().string()}, std::nullopt, {}, rig.root());
    EXPECT_EQ(service.wait_exit(10s), 1);
    const std::string said = service.text();
    EXPECT_NE(said.find("refusing to serve at " + rig.socket().string()), std::string::npos) << said;
    EXPECT_NE(said.find(GetParam().reason), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalServiceSocket,
    ::testing::Values(
        BadPath{"Symlink", [](const fs::path& s) { fs::create_symlink("/etc/shadow", s); }, "symbolic link"},
        BadPath{"RegularFile", [](const fs::path& s) { std::ofstream(s) << "x"; }, "did not make"},
        BadPath{"AnotherUsersSocket",
                [](const fs::path& s) {
                    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
                    sockaddr_un a{};
                    a.sun_family = AF_UNIX;
                    std::strcpy(a.sun_path, s.c_str());
                    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
                    ::lchown(s.c_str(), ANN.uid, ANN.gid);
                },
                "owned by uid 61001"},
        BadPath{"FolderOthersMayChange", [](const fs::path& s) { ::chmod(s.parent_path().c_str(), 0777); },
                "other users may change"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaly::test
