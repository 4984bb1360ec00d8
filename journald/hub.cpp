/*
 * Runs the client side of the service as one epoll loop that owns the sessions, the volume list
 * and the per-user counts. Other threads reach it through the inbox alone: they put an item in and
 * wake the loop, which then empties the inbox into the sessions' queues and writes what the
 * sockets take. Because the rest is touched on the loop's thread, it needs no lock. A session
 * enters in accept_clients, has its epoll interest renewed after its queue may have changed, and
 * leaves through close_session, which also gives back its user's place.
 */
#include "journald/hub.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "back_function/common/console.hpp"
#include "journald/steady_seconds.hpp"

namespace tessaly::journald {

namespace proto = platform::journal_protocol;

namespace {

// Adds one to the eventfd's counter. Several wakes before the hub reads it merge into one event,
// which is enough because one turn empties the whole inbox.
void wake(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

// The peer's uid, gid and supplementary groups, as the kernel recorded them at connect time.
bool peer_of(int fd, Peer& peer, pid_t& pid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    pid = cred.pid;
    std::vector<gid_t> groups(64);
    // The number of groups is not known ahead. With 100 of them the first 64 places are too few:
    // the kernel answers ERANGE and sets `size` to 400 bytes, so the next try has 400 / 4 + 1 =
    // 101 places.
    for (;;) {
        socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            break;
        }
        if (errno != ERANGE || groups.size() > 65536)
            return false; // without its groups a peer would see too little or too much
        groups.resize(size / sizeof(gid_t) + 1);
    }
    peer.groups = std::move(groups);
    return true;
}

// Client keys are the descriptor shifted left by 8, such as 5 << 8 = 1280, so none of them can
// equal 1 or 2.
constexpr std::uint64_t LISTENER = 1, WAKE = 2;

} // namespace

Hub::Hub(platform::UniqueFd listener, HubOptions options)
    : listener_(std::move(listener)), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), options_(options) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = LISTENER;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listener_.get(), &ev);
    ev.data.u64 = WAKE;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &ev);
}

Hub::~Hub() = default;

bool Hub::post(HubItem item, std::stop_token stop) {
    // The item must be in the inbox before the wake, or the hub could find nothing there and go
    // back to sleep.
    if (!inbox_.put(std::move(item), stop)) return false;
    wake(wake_.get());
    return true;
}

void Hub::run(std::stop_token stop) {
    // epoll_wait may be sleeping without a timeout and knows nothing of the stop token; the wake
    // makes the loop look at it again.
    std::stop_callback on_stop(stop, [this] { wake(wake_.get()); });
    take_items(); // what the readers announced before the first client
    epoll_event events[64];
    while (!stop.stop_requested()) {
        double now = steady_now();
        int timeout = -1;
        for (const auto& [fd, s] : sessions_)
            if (s->state() != ClientSession::State::Streaming) {
                // Rounded up so that the wait does not end just short of the deadline: 0.4 ms left
                // gives 1, where 0 would make the loop spin. A deadline already past gives 0.
                const int ms =
                    static_cast<int>(std::ceil(std::max(0.0, s->greeting_deadline() - now) * 1000));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
        const int n = ::epoll_wait(epoll_.get(), events, 64, timeout);
        if (n < 0 && errno != EINTR) {
            common::print_line(std::string("[journald] epoll_wait: ") + std::strerror(errno));
            return;
        }
        now = steady_now();
        for (int i = 0; i < std::max(n, 0); ++i) {
            const std::uint64_t key = events[i].data.u64;
            if (key == LISTENER) {
                accept_clients(now);
                continue;
            }
            if (key == WAKE) {
                std::uint64_t count;
                // Sets the counter back to 0. This comes before the inbox is emptied, so an item
                // posted during that work raises a new event instead of being forgotten.
                [[maybe_unused]] auto r = ::read(wake_.get(), &count, sizeof count);
                take_items();
                continue;
            }
            const int fd = static_cast<int>(key >> 8);
            auto it = sessions_.find(fd);
            // An earlier event of the same round may have closed this session, for example when a
            // write in take_items failed.
            if (it == sessions_.end()) continue;
            ClientSession& s = *it->second;
            bool keep = true;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR))
                keep = s.read_from_client(volumes_);
            if (keep && (s.wants_write() || s.state() == ClientSession::State::Closing))
                keep = s.write_to_client();
            if (!keep) {
                close_session(fd, "disconnected");
                continue;
            }
            update_interest(s);
        }
        // Closing erases from `sessions_`, which would break a loop over it, so the descriptors
        // are gathered first. Sessions in Closing are held to the deadline too; otherwise a
        // refused client that never reads would keep its place.
        std::vector<int> late;
        for (const auto& [fd, s] : sessions_)
            if (s->state() != ClientSession::State::Streaming && now >= s->greeting_deadline())
                late.push_back(fd);
        for (int fd : late)
            close_session(fd, "did not greet in time");
    }
}

void Hub::accept_clients(double now) {
    for (;;) {
        platform::UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // EAGAIN, or out of descriptors: the rest wait in the backlog
        }
        Peer peer;
        pid_t pid = 0;
        if (!peer_of(fd.get(), peer, pid)) continue;
        auto session = std::make_unique<ClientSession>(std::move(fd), peer, pid, options_.client_queue_bytes,
                                                       now + options_.greeting_seconds);
        std::size_t& mine = per_user_[peer.uid];
        if (sessions_.size() >= options_.max_clients || mine >= options_.max_clients_per_user) {
            session->refuse("tessaly-journald serves at most " + std::to_string(options_.max_clients) +
                            " clients at once, " + std::to_string(options_.max_clients_per_user) +
                            " per user; end another Tessaly window or tessaly-cli journal first");
        }
        // A refused session counts as well until it is closed, which keeps this in step with the
        // decrement in close_session.
        ++mine;
        const int key = session->fd();
        if (session->state() == ClientSession::State::Closing)
            log_refusal(peer, pid, now);
        else if (options_.debug)
            common::print_line("[journald] client uid " + std::to_string(peer.uid) + " (pid " +
                               std::to_string(pid) + ") connected");
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = std::uint64_t(key) << 8;
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, key, &ev);
        ClientSession& s = *session;
        sessions_.emplace(key, std::move(session));
        // The refusal is tried at once. If the socket cannot take all of it, the session stays and
        // EPOLLOUT brings the rest.
        if (s.state() == ClientSession::State::Closing && !s.write_to_client()) {
            close_session(key, "refused");
            continue;
        }
        update_interest(s);
    }
}

// Empties the inbox without waiting, queues each item on the sessions, and writes only at the end,
// so that several items can share one write. Sessions whose write fails are closed after the loop,
// as closing changes the map.
void Hub::take_items() {
    while (auto item = inbox_.get(std::stop_token{}, std::chrono::milliseconds(0))) {
        inbox_.task_done();
        if (auto* batch = std::get_if<Batch>(&*item)) {
            offer_to_all(*batch);
        } else if (auto* added = std::get_if<proto::VolumeInfo>(&*item)) {
            volumes_.push_back(*added);
            std::string frame;
            proto::append_volume_added(frame, *added);
            for (auto& [fd, s] : sessions_)
                s->offer_control(frame);
        } else if (auto* ended = std::get_if<proto::VolumeEnded>(&*item)) {
            std::erase_if(volumes_, [&](const proto::VolumeInfo& v) { return v.id == ended->id; });
            std::string frame;
            proto::append_volume_ended(frame, *ended);
            for (auto& [fd, s] : sessions_)
                s->offer_control(frame);
        }
    }
    // Write at once rather than waiting for the next turn of the loop.
    std::vector<int> gone;
    for (auto& [fd, s] : sessions_) {
        if (s->wants_write() && !s->write_to_client()) {
            gone.push_back(fd);
            continue;
        }
        update_interest(*s);
    }
    for (int fd : gone)
        close_session(fd, "disconnected");
}

void Hub::log_refusal(const Peer& peer, pid_t pid, double now) {
    Refusals& r = refusals_[peer.uid];
    // With the default of 60 seconds, refusals of one user at 100, 110, 130 and 165 give two
    // lines: one at 100, and one at 165 that counts the 2 between.
    if (r.logged > 0 && now - r.logged < options_.refusal_log_seconds) {
        ++r.unlogged;
        return;
    }
    std::string line = "[journald] client uid " + std::to_string(peer.uid) + " (pid " + std::to_string(pid) +
                       ") refused: too many clients";
    if (r.unlogged > 0)
        line += " (and " + std::to_string(r.unlogged) + " more refusals of this user since the last line)";
    common::print_line(line);
    r = Refusals{now, 0};
    if (refusals_.size() > 4096)
        std::erase_if(refusals_,
                      [&](const auto& e) { return now - e.second.logged >= options_.refusal_log_seconds; });
}

void offer_within_bound(std::vector<ClientSession*> sessions, const Batch& batch, std::size_t total_bound) {
    // Those that have taken everything first, then those behind, the longest behind last: when
    // the queues together are full, the client that stalled first is the one that loses records.
    std::size_t total = 0;
    for (const ClientSession* s : sessions)
        total += s->held();
    // The sort runs from high to low with 0 turned into the largest value. Sessions with 0, 3 and
    // 7 come out as 0, 7, 3, so the backward loop sheds 3 first, then 7, and stops at 0.
    const auto key = [](const ClientSession* s) {
        return s->behind_since() == 0 ? std::numeric_limits<std::uint64_t>::max() : s->behind_since();
    };
    std::stable_sort(sessions.begin(), sessions.end(),
                     [&](const ClientSession* a, const ClientSession* b) { return key(a) > key(b); });
    // Past the bound, the backlog of the client behind the longest goes first.
    for (auto oldest = sessions.rbegin();
         oldest != sessions.rend() && total + batch.bytes.size() > total_bound &&
         (*oldest)->behind_since() != 0;
         ++oldest)
        total -= (*oldest)->shed();
    for (ClientSession* s : sessions) {
        const std::size_t before = s->held();
        s->offer(batch, total + batch.bytes.size() <= total_bound);
        // Uses the measured change in held memory, not the size of the batch: a client may see
        // only part of the batch, and its buffer can grow by more than was added.
        total = total - before + s->held();
    }
}

void Hub::offer_to_all(const Batch& batch) {
    std::vector<ClientSession*> sessions;
    sessions.reserve(sessions_.size());
    for (auto& [fd, s] : sessions_)
        sessions.push_back(s.get());
    offer_within_bound(std::move(sessions), batch, options_.total_queue_bytes);
}

// EPOLLOUT is asked for only while bytes are queued. A socket with room is always writable, so
// leaving it on would wake the loop again and again.
void Hub::update_interest(ClientSession& s) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (s.wants_write() ? EPOLLOUT : 0u);
    ev.data.u64 = std::uint64_t(s.fd()) << 8;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, s.fd(), &ev);
}

void Hub::close_session(int fd, const char* why) {
    auto it = sessions_.find(fd);
    if (it == sessions_.end()) return;
    // Refers into the session, so it is good only until the erase at the end.
    const Peer& peer = it->second->peer();
    if (options_.debug)
        common::print_line("[journald] client uid " + std::to_string(peer.uid) + " (pid " +
                           std::to_string(it->second->pid()) + ") " + why);
    if (it->second->lost() > 0 && options_.debug)
        common::print_line("[journald]   it had fallen behind by " + std::to_string(it->second->lost()) +
                           " records");
    if (auto u = per_user_.find(peer.uid); u != per_user_.end() && --u->second == 0) per_user_.erase(u);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    sessions_.erase(it); // closes the socket
}

} // namespace tessaly::journald
