// All clients' queues together stay within a bound: the client that fell behind first loses its
// backlog first and is told how much; one that fell behind later keeps everything.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "journald/client_session.hpp"
#include "journald/hub.hpp"
#include "platform/linux/journal_protocol.hpp"

namespace tessaly::journald {
namespace {
namespace proto = platform::journal_protocol;

constexpr std::size_t RECORD_BYTES = 100000;

// A greeted session over a socket pair; the test holds the client's end and reads it when told.
struct Client {
    explicit Client(const Peer& peer) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        own_end.reset(ends[1]);
        session = std::make_unique<ClientSession>(platform::UniqueFd(ends[0]), peer, 1, 64u << 20, 0.0);
        std::string hello;
        proto::append_hello(hello, proto::Hello{});
        EXPECT_EQ(::send(own_end.get(), hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
        EXPECT_TRUE(session->read_from_client({}));
        EXPECT_EQ(session->state(), ClientSession::State::Streaming);
        catch_up(); // the welcome
    }
    // Lets the session write all it holds, reading it on the client's side as it goes.
    void catch_up() {
        char buffer[65536];
        for (int round = 0; round < 10000 && session->queued() > 0; ++round) {
            ASSERT_TRUE(session->write_to_client());
            for (ssize_t n; (n = ::recv(own_end.get(), buffer, sizeof buffer, 0)) > 0;)
                reader.feed(std::as_bytes(std::span(buffer, static_cast<std::size_t>(n))));
        }
        ASSERT_EQ(session->queued(), 0u);
        // The records are the test's filler bytes, so only the frames' kinds are read, and the
        // count of a Lost frame.
        while (auto frame = reader.next()) {
            if (frame->type == proto::FrameType::Records) told.push_back("records");
            if (frame->type != proto::FrameType::Lost) continue;
            auto message = proto::decode_service_frame(std::move(*frame));
            ASSERT_TRUE(std::holds_alternative<proto::ServiceMessage>(message));
            told.push_back(
                "lost " +
                std::to_string(std::get<proto::Lost>(std::get<proto::ServiceMessage>(message)).count));
        }
    }
    platform::UniqueFd own_end;
    std::unique_ptr<ClientSession> session;
    proto::FrameReader reader;
    std::vector<std::string> told;
};

// One read of one record in a folder the peer owns.
Batch read_of_one_record(uid_t owner) {
    Batch batch;
    batch.bytes = std::string(RECORD_BYTES, 'r');
    batch.records.push_back(Batch::Record{0, RECORD_BYTES, 7, 5, 0x100, 0, 0});
    batch.paths = {"/home/user"};
    batch.chains = {
        std::make_shared<const AccessChain>(AccessChain{AccessNode{owner, owner, 0700, false, {}}})};
    return batch;
}

TEST(QueueBound, TheClientBehindTheLongestLosesFirstAndIsToldHowMany) {
    const Peer peer{1000, 1000, {}};
    const Batch batch = read_of_one_record(peer.uid);
    Client first(peer), second(peer), reading(peer);
    const auto all = [&] {
        return std::vector<ClientSession*>{first.session.get(), second.session.get(), reading.session.get()};
    };
    const std::size_t unbounded = std::size_t{1} << 40;

    offer_within_bound(all(), batch, unbounded); // `first` stops reading from here on
    second.catch_up();
    reading.catch_up();
    offer_within_bound(all(), batch, unbounded); // `second` stops reading from here on
    reading.catch_up();
    ASSERT_NE(first.session->behind_since(), 0u);
    ASSERT_GT(second.session->behind_since(), first.session->behind_since());
    ASSERT_EQ(reading.session->behind_since(), 0u);

    // The next read does not fit beside both backlogs, but beside the later one alone it does.
    const std::size_t bound = first.session->held() + second.session->held() + RECORD_BYTES / 2;
    offer_within_bound(all(), batch, bound);
    EXPECT_EQ(second.session->lost(), 0u);
    EXPECT_EQ(second.session->delivered(), 3u) << "the client that stalled later lost records";
    EXPECT_EQ(reading.session->delivered(), 3u);
    EXPECT_LT(first.session->delivered(), 3u) << "the client that stalled first kept its backlog";

    first.catch_up();
    second.catch_up();
    // Told what it lost before any later record.
    ASSERT_FALSE(first.told.empty());
    EXPECT_EQ(first.told.front(), "lost 2");
    EXPECT_EQ(second.told, (std::vector<std::string>{"records", "records", "records"}));
}

} // namespace
} // namespace tessaly::journald
