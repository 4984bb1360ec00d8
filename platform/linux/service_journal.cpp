// The journal service's client: the volumes and records of tessaly-journald, read over its
// socket and handed to the program's readers as if they came from their own journals.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/journal_sources.hpp"
#include "platform/linux/journal_protocol.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {

namespace {

namespace proto = journal_protocol;
using namespace std::chrono_literals;

// Counts from the moment the greeting has been sent until a complete answer is decoded; bytes that
// trickle in don't extend it.
constexpr auto GREETING_TIMEOUT = 3s;
// Limit for each volume's queue. At 64 waiting batches the connection's thread stops taking frames
// until that volume's reader has removed one.
constexpr std::size_t CHANNEL_BATCHES = 64;

using ClientBatch = proto::Records;

// The batches of one volume, from the connection's thread to that volume's reader. A volume the
// service stops watching stays here, gone, until its reader has read what was left.
struct Channel {
    // Written before the channel is handed out and not changed afterwards.
    proto::VolumeInfo info;
    std::deque<ClientBatch> batches; // guarded by Core::mutex, as are the two below
    // Set once and never cleared. If the service watches the volume again, it gets a new Channel,
    // so a reader of the old one still sees its end.
    bool gone = false;
    // Handed to the reader with the Gone status, after the last batch has been read.
    std::vector<std::string> last_words;
};

// What the connection and the volumes' journals share.
struct Core {
    // Guards the channels and their queues, last_words and notes. `ended` and `lost` synchronise
    // themselves and may be read without it.
    std::mutex mutex;
    // Readers wait here for data and the connection's thread waits here for room, so wake-ups use
    // notify_all: notify_one could pick a waiter whose condition still doesn't hold. The _any kind
    // is needed for waits that take a stop_token.
    std::condition_variable_any changed;
    // Each Channel has its own allocation and is never erased, because the journals keep plain
    // references to them: the vector may grow while a reader is using one.
    std::vector<std::unique_ptr<Channel>> channels;
    std::vector<std::string> last_words; // why the feed ended
    std::vector<std::string> notes;      // console lines for whichever reader reads next
    // Both the flag that the feed is over and the source of the token that ServiceFeed::ended()
    // hands out.
    std::stop_source ended;
    // Atomic, so that state() can read the total without taking the mutex.
    std::atomic<std::uint64_t> lost{0};

    // The live channel of a volume or mount point; the caller holds `mutex`.
    Channel* channel(std::uint32_t id) {
        // Gone channels are passed over, so an id or mount point that is used again finds its new
        // channel and not the old one still being drained.
        for (auto& c : channels)
            if (c->info.id == id && !c->gone) return c.get();
        return nullptr;
    }
    // The caller holds `mutex`, except in ServiceFeed's constructor, where no other thread can see
    // the Core yet. It doesn't look for duplicates; dispatch() checks for a live channel first.
    void add(const proto::VolumeInfo& info) {
        channels.push_back(std::make_unique<Channel>());
        channels.back()->info = info;
    }
    Channel* channel_at(const std::string& mount_point) {
        for (auto& c : channels)
            if (c->info.mount_point == mount_point && !c->gone) return c.get();
        return nullptr;
    }
    // The first reason wins: a later call finds the stop already requested and leaves last_words
    // alone.
    void end(std::vector<std::string> why) {
        {
            std::lock_guard lock(mutex);
            if (ended.stop_requested()) return;
            // Stored before the stop is requested, so whoever sees `ended` set and then takes the
            // mutex finds the reason in place.
            last_words = std::move(why);
        }
        // Called with the mutex released, since request_stop() runs registered callbacks on this
        // very thread, and one that asked the feed for anything would lock the mutex a second
        // time.
        ended.request_stop();
        changed.notify_all();
    }
};

// One volume's reader. It takes whole batches from the Channel under the lock, then copies records
// out of its own `current_` without it, so read() and lookup() must not run at the same time.
class ServiceVolumeJournal : public VolumeJournal, public FileIdLookup {
public:
    // Shares ownership of the Core, which owns the Channel, so the reference stays valid even
    // after the ServiceFeed is destroyed.
    ServiceVolumeJournal(std::shared_ptr<Core> core, Channel& channel)
        : core_(std::move(core)), channel_(channel) {}

    // An empty list means no complaint. Nothing has to be set up here, because the service already
    // does the watching.
    std::vector<std::string> query() override {
        std::lock_guard lock(core_->mutex);
        return core_->ended.stop_requested() ? core_->last_words : std::vector<std::string>{};
    }

    // Takes the next batch when none is in hand, waiting if need be, then fills the buffer with an
    // 8-byte next USN followed by whole records. A batch that doesn't fit is continued by the next
    // call, without waiting.
    JournalRead read(std::span<std::byte> buffer, std::stop_token stop) override {
        // The first 8 bytes go to the next USN, so a buffer of 8 bytes or fewer has no room for
        // records.
        if (buffer.size() <= 8) return {JournalRead::Status::Refused, 0, {"Помилка DeviceIoControl: 22"}};
        if (!current_) {
            std::unique_lock lock(core_->mutex);
            const auto ready = [&] {
                return !channel_.batches.empty() || !core_->notes.empty() || channel_.gone ||
                       core_->ended.stop_requested();
            };
            core_->changed.wait(lock, stop, ready);
            if (stop.stop_requested()) return {JournalRead::Status::Stopped, 0, {}};
            // Notes go out before data, and only one reader gets them, since the exchange empties
            // the list. No batch is removed here, so the Retry loses nothing: the next call goes
            // on to the queue.
            if (!core_->notes.empty())
                return {JournalRead::Status::Retry, 0, std::exchange(core_->notes, {})};
            // A volume the service let go of ends its reader alone, as an unmounted one does.
            if (channel_.batches.empty() && channel_.gone)
                return {JournalRead::Status::Gone, 0, channel_.last_words};
            // Only the feed's end can have woken the wait by now. It is checked after the queue,
            // so batches that arrived before the connection ended are still delivered.
            if (channel_.batches.empty()) return {JournalRead::Status::Refused, 0, core_->last_words};
            current_ = std::move(channel_.batches.front());
            channel_.batches.pop_front();
            next_byte_ = 0;
            // Gives the batch a number of its own. Counting starts at 0 and the first batch
            // becomes 1, so it already differs from answers_for_ and its answers get loaded.
            ++current_serial_;
            lock.unlock();
            core_->changed.notify_all(); // room for the connection's next batch
        }
        // Every part of a split batch carries the same next USN, that of the whole batch.
        std::memcpy(buffer.data(), &current_->next_usn, 8);
        // Whole records only; a read too large for the buffer goes out in parts.
        const std::string& records = current_->records;
        // Each record starts with its own length in 4 bytes, which leads to the next one. With a
        // 100-byte buffer and three records of 40 bytes, the totals are 48, 88 and 128: the third
        // doesn't fit, so 88 bytes go out now and 48 with the next call.
        std::size_t end = next_byte_;
        while (end < records.size()) {
            std::uint32_t length;
            std::memcpy(&length, records.data() + end, 4);
            if (8 + (end + length - next_byte_) > buffer.size()) break;
            end += length;
        }
        std::memcpy(buffer.data() + 8, records.data() + next_byte_, end - next_byte_);
        const std::size_t used = 8 + end - next_byte_;
        next_byte_ = end;
        // Done once for each batch, at its first part. The paths are moved out of the batch, so a
        // second pass would replace good answers with moved-from strings.
        if (answers_for_ != current_serial_) {
            answers_.clear();
            for (auto& [id, path] : current_->answers)
                answers_[id] = std::move(path);
            answers_for_ = current_serial_;
        }
        // Dropping the batch makes the next read() wait for a new one. answers_ stays filled,
        // because the caller looks up file ids after read() has returned.
        if (next_byte_ >= records.size()) current_.reset();
        return {JournalRead::Status::Data, used, {}};
    }

    void set_start_usn(std::uint64_t) override {}
    FileIdLookup& file_ids() override { return *this; }

    // Only what the service resolved and let this user see for the records of the current read.
    FileIdAnswer lookup(std::uint64_t file_id) override {
        FileIdAnswer answer;
        // Knows only the batch that was read last; an id from an earlier one fails with ENOENT
        // unless the service resolved it again.
        if (auto it = answers_.find(file_id); it != answers_.end()) {
            answer.path = it->second;
            return answer;
        }
        answer.failure = FileIdAnswer::Failure::Open;
        answer.error_code = ENOENT;
        answer.error_text = "not resolved by the journal service";
        return answer;
    }
    // The answers are replaced with each batch, so a path kept by the caller could outlive the
    // records it was resolved for.
    bool cacheable() const override { return false; }

private:
    std::shared_ptr<Core> core_;
    Channel& channel_;
    std::optional<ClientBatch> current_;
    // Where the next part starts in current_->records; it always lies on a record boundary.
    std::size_t next_byte_ = 0;
    // What the service resolved for the numbers of the records of the current read.
    std::unordered_map<std::uint64_t, std::string> answers_;
    std::uint64_t current_serial_ = 0, answers_for_ = 0;
};

// The connected feed. One thread receives frames and sorts them into the Core's channels, while
// the program's threads list, probe and open volumes through the same Core under its mutex.
class ServiceFeed : public JournalFeed {
public:
    // Takes over the reader used for the greeting along with the socket, since bytes that followed
    // the welcome may already be in it. The thread starts last, when the channels that its first
    // frames refer to exist.
    ServiceFeed(UniqueFd fd, proto::FrameReader reader, const proto::Welcome& welcome)
        : fd_(std::move(fd)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          core_(std::make_shared<Core>()) {
        for (const auto& v : welcome.volumes)
            core_->add(v);
        thread_ = std::jthread([this, reader = std::move(reader)](std::stop_token stop) mutable {
            receive(std::move(reader), stop);
        });
    }

    // The thread can be waiting in two places: the stop request ends its wait for room in a queue,
    // and the write to wake_ ends its poll(). The jthread's own destructor then joins it, before
    // the socket and the Core are released.
    ~ServiceFeed() override {
        thread_.request_stop();
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
        core_->changed.notify_all();
    }

    // The volumes the service watches now: the monitor's rescan finds those it starts watching
    // during the connection, so a mount or an unmount costs no reconnection and loses no record.
    PartitionList list_partitions() override {
        std::lock_guard lock(core_->mutex);
        std::vector<Partition> volumes;
        for (const auto& c : core_->channels)
            if (!c->gone) volumes.push_back(Partition{c->info.mount_point, c->info.fs_type, true});
        return {std::move(volumes), {}};
    }

    JournalProbe probe(const std::string& drive) override {
        std::lock_guard lock(core_->mutex);
        if (core_->channel_at(drive)) return {JournalProbe::Result::Found, {}};
        return {JournalProbe::Result::NotFound, {}};
    }

    // Opening takes nothing from the service, only a view of the queue. Two journals opened on one
    // volume would share its batches, each batch reaching just one of them.
    JournalOpening open(const std::string& volume) override {
        std::lock_guard lock(core_->mutex);
        if (Channel* c = core_->channel_at(volume))
            return {std::make_unique<ServiceVolumeJournal>(core_, *c), {}};
        return {nullptr, {"Не вдалося відкрити том " + volume + "."}};
    }

    bool drive_letters() const override { return false; }
    std::stop_token ended() const override { return core_->ended.get_token(); }
    FeedState state() const override { return FeedState{core_->lost.load(), 0}; }

private:
    // The connection's thread: it handles all complete frames, then waits for more bytes and feeds
    // them to the reader.
    void receive(proto::FrameReader reader, std::stop_token stop) {
        std::vector<std::byte> bytes(4u << 20);
        for (;;) {
            // Frames come before the first poll(), because the reader may have arrived with some
            // from the greeting; waiting first would leave them lying until the service sent
            // something more.
            while (auto frame = reader.next()) {
                if (!dispatch(std::move(*frame), stop)) return;
            }
            if (reader.failed())
                return core_->end({"the journal service sent a broken frame: " + reader.error()});
            pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return core_->end({std::strerror(errno)});
            if (stop.stop_requested())
                return core_->end({"the connection to the journal service was closed"});
            // After EINTR the revents are still 0, so this goes round again. A hang-up does go on
            // to recv(), which returns what is still buffered before it reports the end with 0.
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fd_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return core_->end({"the journal service ended the connection"});
            reader.feed(std::span(bytes.data(), static_cast<std::size_t>(n)));
        }
    }

    // False when the feed ends with this frame.
    bool dispatch(proto::Frame frame, std::stop_token stop) {
        auto decoded = proto::decode_service_frame(std::move(frame));
        if (auto* error = std::get_if<proto::DecodeError>(&decoded)) {
            core_->end({"the journal service sent what this program cannot read: " + error->text});
            return false;
        }
        auto& message = std::get<proto::ServiceMessage>(decoded);
        if (auto* records = std::get_if<proto::Records>(&message)) {
            std::unique_lock lock(core_->mutex);
            // The pointer stays good through the wait below, although the wait releases the mutex:
            // channels aren't erased, and only this thread marks one as gone.
            Channel* channel = core_->channel(records->volume);
            // Records for a volume with no live channel are dropped, and the connection goes on.
            if (!channel) return true;
            // A reader that falls behind holds up the socket, so the service drops records for
            // this program alone and says how many.
            core_->changed.wait(lock, stop, [&] { return channel->batches.size() < CHANNEL_BATCHES; });
            if (stop.stop_requested()) return false;
            channel->batches.push_back(std::move(*records));
            lock.unlock();
            core_->changed.notify_all();
            return true;
        }
        if (auto* lost = std::get_if<proto::Lost>(&message)) {
            // Added to the total for state(), while the note tells a person the same through
            // whichever reader reads next.
            core_->lost += lost->count;
            {
                std::lock_guard lock(core_->mutex);
                core_->notes.push_back("the journal service dropped " + std::to_string(lost->count) +
                                       " records for this program, which fell behind");
            }
            core_->changed.notify_all();
            return true;
        }
        if (auto* ended = std::get_if<proto::VolumeEnded>(&message)) {
            {
                std::lock_guard lock(core_->mutex);
                if (Channel* channel = core_->channel(ended->id)) {
                    // Batches already queued stay; read() reports the volume's end once they are
                    // used up.
                    channel->gone = true;
                    channel->last_words = {"the journal service stopped watching a volume"};
                    for (const auto& line : ended->messages)
                        channel->last_words.push_back("journal service: " + line);
                }
            }
            core_->changed.notify_all();
            return true;
        }
        if (auto* info = std::get_if<proto::VolumeInfo>(&message)) {
            std::lock_guard lock(core_->mutex);
            // A volume announced twice keeps its first channel and the records in it. No wake-up
            // follows, since neither wait on `changed` depends on which channels exist.
            if (!core_->channel(info->id)) core_->add(*info);
            return true;
        }
        if (auto* refused = std::get_if<proto::Refused>(&message)) {
            core_->end({"the journal service ended the connection: " + refused->reason});
            return false;
        }
        // Of the messages, only a second Welcome gets this far; connect_journal_service() has
        // already consumed the first.
        core_->end({"the journal service greeted twice"});
        return false;
    }

    UniqueFd fd_, wake_;
    std::shared_ptr<Core> core_;
    // Members are destroyed in reverse order, so the thread is joined while the descriptors and
    // the Core still exist.
    std::jthread thread_; // last: it uses everything above
};

// Waits until `fd` has data or its peer has hung up; false at the deadline or on an error. The
// time left is worked out anew on each round, so signals can't prolong the wait.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast cuts to whole milliseconds, so with 0.4 ms left this already counts as expired;
        // a poll() with 0 would only spin.
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

} // namespace

bool journal_service_supported() {
    return true;
}

std::string default_journal_socket() {
    return "/run/tessaly/journal.sock";
}

// Connects, checks who is serving the socket, greets and waits for the welcome. Absent means that
// nobody is listening, Refused that the service said no or speaks another version, and Failed
// covers the rest; only Connected carries a feed.
ServiceAttempt connect_journal_service(const std::string& socket_path) {
    using Outcome = ServiceAttempt::Outcome;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero: sun_path has 108 bytes on Linux, so 107
    // characters pass and 108 are turned down. The copy below relies on this.
    if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path)
        return {Outcome::Failed, nullptr, "the socket path '" + socket_path + "' cannot name a socket"};
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {Outcome::Failed, nullptr, std::strerror(errno)};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Kept at once, since building the message may change errno.
        const int code = errno;
        // No socket file, a file that nobody listens on, or a path that runs through something
        // other than a folder: all three mean no service here, not a fault to report.
        if (code == ENOENT || code == ECONNREFUSED || code == ENOTDIR)
            return {Outcome::Absent, nullptr, "the journal service is not running"};
        return {Outcome::Failed, nullptr, "cannot connect to " + socket_path + ": " + std::strerror(code)};
    }
    // Only the service as root (or as this very user) may tell this program what happened to its files.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        (cred.uid != 0 && cred.uid != ::geteuid()))
        return {Outcome::Failed, nullptr,
                socket_path + " is served by uid " + std::to_string(cred.uid) +
                    ", not by root; it is not trusted"};

    std::string hello;
    proto::append_hello(hello, proto::Hello{proto::VERSION});
    // A service that refuses at once (too many clients) may have closed before the greeting
    // arrives; its refusal is still there to be read, so only a failure with nothing to read counts.
    std::string greeting_error;
    // MSG_NOSIGNAL turns a closed connection into EPIPE; without it SIGPIPE would by default end
    // the program.
    if (::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
        greeting_error = "cannot greet the journal service: " + std::string(std::strerror(errno));

    proto::FrameReader reader;
    // Set once for the whole exchange, not for each recv().
    const auto deadline = std::chrono::steady_clock::now() + GREETING_TIMEOUT;
    std::vector<std::byte> bytes(64u << 10);
    for (;;) {
        if (auto frame = reader.next()) {
            auto decoded = proto::decode_service_frame(std::move(*frame));
            if (auto* error = std::get_if<proto::DecodeError>(&decoded))
                return {Outcome::Failed, nullptr,
                        "the journal service's answer cannot be read: " + error->text};
            auto& message = std::get<proto::ServiceMessage>(decoded);
            if (auto* refused = std::get_if<proto::Refused>(&message))
                return {Outcome::Refused, nullptr, refused->reason};
            auto* welcome = std::get_if<proto::Welcome>(&message);
            if (!welcome) return {Outcome::Failed, nullptr, "the journal service did not greet"};
            if (welcome->version != proto::VERSION)
                return {Outcome::Refused, nullptr,
                        "the journal service speaks version " + std::to_string(welcome->version) +
                            " of the journal protocol and this program version " +
                            std::to_string(proto::VERSION)};
            // The reader moves along with the socket: one recv() may have brought record frames
            // behind the welcome, and a fresh reader would lose them or start in the middle of a
            // frame.
            return {Outcome::Connected,
                    std::make_shared<ServiceFeed>(std::move(fd), std::move(reader), *welcome),
                    {}};
        }
        if (reader.failed())
            return {Outcome::Failed, nullptr, "the journal service's answer is broken: " + reader.error()};
        if (!wait_readable(fd.get(), deadline))
            return {Outcome::Failed, nullptr, "the journal service did not answer in time"};
        const ssize_t n = ::recv(fd.get(), bytes.data(), bytes.size(), 0);
        if (n <= 0)
            return {Outcome::Failed, nullptr,
                    greeting_error.empty() ? "the journal service closed the connection while greeting"
                                           : greeting_error};
        reader.feed(std::span(bytes.data(), static_cast<std::size_t>(n)));
    }
}

} // namespace tessaly::platform
