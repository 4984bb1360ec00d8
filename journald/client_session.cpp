#include "journald/client_session.hpp"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::journald {

namespace proto = platform::journal_protocol;

namespace {
constexpr std::size_t WRITE_CHUNK = 1u << 20;
// What a drained queue may keep allocated for the next read; more goes back to the system, so
// a client that was far behind once does not hold its peak for good.
constexpr std::size_t KEPT_CAPACITY = 1u << 20;
std::uint64_t g_behind_counter = 0; // the hub's thread alone offers and writes
} // namespace

ClientSession::ClientSession(platform::UniqueFd fd, Peer peer, pid_t pid, std::size_t queue_limit,
                             double greeting_deadline)
    : fd_(std::move(fd)), peer_(std::move(peer)), pid_(pid), queue_limit_(queue_limit),
      greeting_deadline_(greeting_deadline) {}

bool ClientSession::read_from_client(const std::vector<proto::VolumeInfo>& volumes) {
    char bytes[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), bytes, sizeof bytes, 0);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (state_ != State::Greeting)
            continue; // nothing more is expected; a client cannot steer the service
        reader_.feed(std::as_bytes(std::span(bytes, static_cast<std::size_t>(n))));
        auto frame = reader_.next();
        if (reader_.failed()) return false;
        if (!frame) continue;
        const auto hello = proto::decode_client_frame(*frame);
        if (const auto* error = std::get_if<proto::DecodeError>(&hello)) {
            refuse("tessaly-journald did not understand the greeting (" + error->text + ")");
            return true;
        }
        const auto version = std::get<proto::Hello>(hello).version;
        if (version != proto::VERSION) {
            refuse("tessaly-journald speaks version " + std::to_string(proto::VERSION) +
                   " of the journal protocol and this program version " + std::to_string(version) +
                   "; install matching versions of Tessaly and its journal service");
            return true;
        }
        proto::append_welcome(out_, proto::Welcome{proto::VERSION, volumes});
        state_ = State::Streaming;
    }
}

bool ClientSession::write_to_client() {
    while (queued() > 0) {
        const std::size_t n = std::min(queued(), WRITE_CHUNK);
        const ssize_t written = ::send(fd_.get(), out_.data() + sent_, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        sent_ += static_cast<std::size_t>(written);
    }
    while (!queued_records_.empty() && queued_records_.front().end <= base_ + sent_)
        queued_records_.pop_front();
    if (sent_ == out_.size()) {
        base_ += out_.size();
        if (out_.capacity() > KEPT_CAPACITY)
            std::string().swap(out_);
        else
            out_.clear();
        sent_ = 0;
        behind_since_ = 0;
    } else if (sent_ > (1u << 20) && sent_ > out_.size() / 2) {
        out_.erase(0, sent_);
        base_ += sent_;
        sent_ = 0;
    }
    if (state_ == State::Closing) return queued() > 0;
    queue_lost_marker();
    return true;
}

void ClientSession::queue_lost_marker() {
    if (lost_ == 0 || state_ != State::Streaming || queued() + 16 > queue_limit_) return;
    proto::append_lost(out_, proto::Lost{lost_});
    lost_ = 0;
}

void ClientSession::offer(const Batch& batch, bool room) {
    if (state_ != State::Streaming) return;
    queue_lost_marker();
    // A client that has taken everything gets the whole read, however large; one that has not
    // gets what fits in its queue.
    const bool caught_up = queued() == 0;
    const std::size_t before = out_.size();
    const std::uint64_t usn_before = usn_;
    std::vector<std::int8_t> visible(batch.chains.size(), -1);
    // Whether this user could list the folder that holds the record's file, and the record
    // names a folder path to tell them.
    const auto may_see = [&](const Batch::Record& r) {
        if (r.folder < 0 || r.parent_path < 0) return false;
        auto& known = visible[static_cast<std::size_t>(r.folder)];
        if (known < 0) known = may_list(*batch.chains[static_cast<std::size_t>(r.folder)], peer_) ? 1 : 0;
        return known == 1;
    };
    std::vector<bool> answered(batch.paths.size(), false);
    out_.reserve(out_.size() + batch.bytes.size() + 64);
    proto::RecordsWriter writer(out_, batch.volume);
    std::uint64_t last_parent = 0, last_masked = 0;
    const auto send = [&](const Batch::Record& r, std::uint32_t reason) {
        if (r.parent_ref != last_parent || last_masked == 0) {
            last_parent = r.parent_ref;
            last_masked = mask_(r.parent_ref);
        }
        writer.add_record(std::string_view(batch.bytes).substr(r.offset, r.length), mask_(r.file_ref),
                          last_masked, usn_, reason);
        usn_ += r.length;
        if (!answered[static_cast<std::size_t>(r.parent_path)]) {
            answered[static_cast<std::size_t>(r.parent_path)] = true;
            writer.add_answer(last_masked, batch.paths[static_cast<std::size_t>(r.parent_path)]);
        }
    };
    constexpr std::uint32_t CREATED = 0x100 | 0x80000000u, DELETED = 0x200 | 0x80000000u, OLD_NAME = 0x1000,
                            NEW_NAME = 0x2000;
    const auto& records = batch.records;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        const bool pair = (r.reason & OLD_NAME) && i + 1 < records.size() &&
                          (records[i + 1].reason & NEW_NAME) && records[i + 1].file_ref == r.file_ref;
        if (!pair) {
            if (may_see(r)) send(r, 0);
            continue;
        }
        // A rename is judged at each of its two places. Seen at one only, it is for this user
        // what it did there, and nothing of the other place goes out: a file moved into their
        // view appears, one moved out of it disappears.
        const auto& to = records[++i];
        const bool from_visible = may_see(r), to_visible = may_see(to);
        if (from_visible && to_visible) {
            send(r, 0);
            send(to, 0);
        } else if (from_visible) {
            send(r, DELETED);
        } else if (to_visible) {
            send(to, CREATED);
        }
    }
    const std::size_t visible_records = writer.count();
    if (writer.finish(usn_) == 0) return;
    if (!caught_up && (queued() > queue_limit_ || !room)) {
        // No room: the client falls behind alone, and is told how much it missed.
        out_.resize(before);
        usn_ = usn_before;
        lost_ += visible_records;
        return;
    }
    delivered_ += visible_records;
    queued_records_.push_back({base_ + before, base_ + out_.size(), visible_records});
    if (behind_since_ == 0 && queued() > 0) behind_since_ = ++g_behind_counter;
}

std::size_t ClientSession::shed() {
    const std::uint64_t sending = base_ + sent_;
    std::string kept;
    std::uint64_t copied_to = base_;
    std::size_t dropped = 0;
    std::deque<QueuedRecords> remaining;
    for (const auto& f : queued_records_) {
        if (f.start < sending) { // on its way already: a frame is never cut
            remaining.push_back(f);
            continue;
        }
        if (dropped == 0) kept.reserve(out_.size());
        kept.append(out_, copied_to - base_, f.start - copied_to); // frames that always go out
        copied_to = f.end;
        dropped += f.records;
    }
    if (dropped == 0) return 0;
    kept.append(out_, copied_to - base_, std::string::npos);
    kept.shrink_to_fit();
    const std::size_t freed = out_.capacity() > kept.capacity() ? out_.capacity() - kept.capacity() : 0;
    out_ = std::move(kept);
    queued_records_ = std::move(remaining);
    lost_ += dropped;
    delivered_ -= dropped;
    return freed;
}

void ClientSession::offer_control(const std::string& frame) {
    // A session still greeting needs no such frame, because its welcome will carry the volume list
    // of that moment.
    if (state_ == State::Streaming) out_ += frame;
}

void ClientSession::refuse(const std::string& reason) {
    proto::append_refused(out_, proto::Refused{proto::VERSION, reason});
    state_ = State::Closing;
}

} // namespace tessaly::journald
