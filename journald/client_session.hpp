#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "journald/folder_access.hpp"
#include "journald/id_mask.hpp"
#include "journald/service_batch.hpp"
#include "platform/linux/journal_protocol.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::journald {

// One connected client: who it is, what it may see, and the bytes waiting for it. A client
// that does not read fills its queue; what no longer fits is dropped and counted, and the
// count goes out as a Lost frame as soon as there is room again, before any later record.
// The queue's bound holds whenever the client is behind; one that has taken everything always
// gets the next read whole.
class ClientSession {
public:
    enum class State { Greeting, Streaming, Closing };

    ClientSession(platform::UniqueFd fd, Peer peer, pid_t pid, std::size_t queue_limit,
                  double greeting_deadline);

    int fd() const { return fd_.get(); }
    const Peer& peer() const { return peer_; }
    pid_t pid() const { return pid_; }
    State state() const { return state_; }
    double greeting_deadline() const { return greeting_deadline_; }

    // Reads what the client sent. A greeting of the right version is answered with `volumes`;
    // another version gets a refusal. False when the connection is to end (once the queue is out).
    bool read_from_client(const std::vector<platform::journal_protocol::VolumeInfo>& volumes);
    // Writes what the socket takes now; false when the connection is to end.
    bool write_to_client();
    bool wants_write() const { return queued() > 0; }
    std::size_t queued() const { return out_.size() - sent_; }
    // The memory the queue holds, sent bytes and room to grow included.
    std::size_t held() const { return out_.capacity(); }

    // The records of a batch this client may see, or their count in the lost tally: when it is
    // behind and its queue is full, or `room` says the queues of all clients together are.
    void offer(const Batch& batch, bool room = true);
    // Since when the client has been behind, as a number that grows with each client that falls
    // behind (0 while it has taken everything).
    std::uint64_t behind_since() const { return behind_since_; }
    // Drops the queued records not yet begun on the wire, counting them as lost (what else is
    // queued stays); gives the memory freed.
    std::size_t shed();
    // A frame that always goes out (volumes appearing and ending).
    void offer_control(const std::string& frame);
    // Ends the session after what is queued, with a refusal first.
    void refuse(const std::string& reason);

    std::uint64_t lost() const { return lost_; }
    std::uint64_t delivered() const { return delivered_; }

private:
    void queue_lost_marker();

    platform::UniqueFd fd_;
    Peer peer_;
    pid_t pid_;
    std::size_t queue_limit_;
    double greeting_deadline_;
    State state_ = State::Greeting;
    platform::journal_protocol::FrameReader reader_{4096}; // a client only ever greets
    IdMask mask_;
    std::uint64_t usn_ = 8;
    std::string out_;
    std::size_t sent_ = 0;
    std::uint64_t lost_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t behind_since_ = 0;
    // The Records frames in the queue, by their place in all bytes ever queued (`base_` is that
    // of the queue's first byte), so a stalled client's backlog can be dropped frame by frame.
    struct QueuedRecords {
        std::uint64_t start, end;
        std::size_t records;
    };
    std::deque<QueuedRecords> queued_records_;
    std::uint64_t base_ = 0;
};

} // namespace tessaly::journald
