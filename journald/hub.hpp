#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <stop_token>
#include <vector>

#include "back_function/common/bounded_queue.hpp"
#include "journald/client_session.hpp"
#include "journald/service_batch.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::journald {

struct HubOptions {
    std::size_t max_clients = 32;
    std::size_t max_clients_per_user = 8; // so one user cannot take every place
    std::size_t client_queue_bytes = 16u << 20;
    // All clients' queues together; past it, those behind the longest lose records first.
    std::size_t total_queue_bytes = 256u << 20;
    double refusal_log_seconds = 60.0; // a user's refusals are logged once in this long, with a count
    double greeting_seconds = 5.0;
    bool debug = false;
};

// Offers one read's records to every session while all queues together stay within
// `total_bound` bytes: past it, the backlog of the session that fell behind first is dropped
// first (it is told how many records it lost), then the next; sessions that have taken
// everything always get the read.
void offer_within_bound(std::vector<ClientSession*> sessions, const Batch& batch, std::size_t total_bound);

// The sessions of all clients, on one thread: accepts, greets, and hands each client the
// records of the readers that it may see. Readers post from their own threads; a client that
// reads slowly only ever fills its own queue.
class Hub {
public:
    Hub(platform::UniqueFd listener, HubOptions options);
    ~Hub();

    // From a reader's thread. Waits while the hub is behind; false when stopped first.
    bool post(HubItem item, std::stop_token stop);
    // Serves until a stop is requested.
    void run(std::stop_token stop);

private:
    void accept_clients(double now);
    void take_items();
    void close_session(int fd, const char* why);
    void update_interest(ClientSession& session);
    void offer_to_all(const Batch& batch);
    void log_refusal(const Peer& peer, pid_t pid, double now);

    platform::UniqueFd listener_, epoll_, wake_;
    HubOptions options_;
    common::BoundedQueue<HubItem> inbox_{256};
    std::map<int, std::unique_ptr<ClientSession>> sessions_;
    std::map<uid_t, std::size_t> per_user_;
    struct Refusals {
        double logged = 0;
        std::uint64_t unlogged = 0;
    };
    std::map<uid_t, Refusals> refusals_; // so a client reconnecting in a loop cannot flood the log
    std::vector<platform::journal_protocol::VolumeInfo> volumes_;
};

} // namespace tessaly::journald
