// The change journal on Linux: a fanotify group with a filesystem mark on the volume's mount
// point, whose events are written into the read buffer as USN_RECORD_V2 records.
#include "platform/volume_journal.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <linux/fanotify.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/fanotify_records.hpp"
#include "platform/linux/handle_opener.hpp"
#include "platform/linux/mountinfo.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {
namespace {
using namespace linux_journal;

std::string error_text(int code) {
    return std::strerror(code);
}

// FAN_NONBLOCK makes an empty queue answer EAGAIN, which read() treats as a reason to poll again.
// With the REPORT flag, events name files by handle and name, which is why lookups go through
// open_by_id().
constexpr unsigned INIT_FLAGS = FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME_TARGET;
// Only these: with MOVED_FROM/TO the kernel merges events out of their order. FAN_ATTRIB tells
// the service that a folder's permissions may have changed before it judges the next record.
constexpr std::uint64_t MARK_MASK = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_ATTRIB | FAN_ONDIR;
// How long read() lets events pile up after the first one before it fetches them.
constexpr int COALESCE_MS = 20;
constexpr std::size_t RAW_BUFFER_SIZE = 1 << 20; // its records fit an 8 MiB read buffer several times over

// One volume's reader. query() sets the mark, read() turns raw events into records, and lookup()
// finds paths through the handles in handles_, the table that the translation also works with.
class FanotifyJournal : public VolumeJournal, public FileIdLookup, public HandleOpener {
public:
    // Takes ownership of the descriptors. The group has no mark yet, so no events arrive before
    // query() has succeeded.
    FanotifyJournal(std::string volume, dev_t device, UniqueFd stop, UniqueFd group, UniqueFd mount_table)
        : volume_(std::move(volume)), device_(device), stop_(std::move(stop)), group_(std::move(group)),
          mount_table_(std::move(mount_table)), raw_(new std::byte[RAW_BUFFER_SIZE]) {}

    // Must succeed before the first read(), which would otherwise wait on a group that watches
    // nothing. An empty list means success.
    std::vector<std::string> query() override {
        if (fanotify_mark(group_.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, MARK_MASK, AT_FDCWD,
                          volume_.c_str()) != 0)
            return {"Помилка FSCTL_QUERY_USN_JOURNAL: " + std::to_string(errno)};
        return {};
    }

    JournalRead read(std::span<std::byte> buffer, std::stop_token stop) override {
        // read() sleeps in poll(), which knows nothing of stop tokens, so the callback makes the
        // eventfd readable. If the stop was requested earlier, the callback runs right here.
        std::stop_callback wake(stop, [this] {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(stop_.get(), &one, sizeof one);
        });
        if (buffer.size() <= 8)
            return {JournalRead::Status::Refused, 0, {"Помилка DeviceIoControl: " + std::to_string(EINVAL)}};
        // Events left from an earlier call are translated first, without polling; new ones are
        // fetched only when the range is empty.
        while (pending_begin_ == pending_end_) {
            if (stop.stop_requested()) return {JournalRead::Status::Stopped, 0, {}};
            // The mount table too: it signals every mount and unmount, and ours may be among them.
            pollfd fds[3] = {
                {group_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}, {mount_table_.get(), POLLPRI, 0}};
            // Without a mount table only two descriptors are polled, and fds[2].revents keeps its
            // initial 0, so the unmount check below never fires.
            if (::poll(fds, mount_table_.valid() ? 3 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                return {
                    JournalRead::Status::Retry, 0, {"Помилка WaitForSingleObject: " + std::to_string(errno)}};
            }
            if ((fds[1].revents & POLLIN) || stop.stop_requested())
                return {JournalRead::Status::Stopped, 0, {}};
            // The kernel signals a changed mount table with POLLPRI and POLLERR. The change may
            // concern some other volume, hence the second look.
            if ((fds[2].revents & (POLLPRI | POLLERR)) && !still_mounted())
                return {JournalRead::Status::Gone,
                        0,
                        {"The volume " + volume_ + " was unmounted: its reader ends."}};
            if (!(fds[0].revents & POLLIN)) continue;
            // Let a burst gather for a moment: a wake-up per event would cost more than the events.
            pollfd stop_only{stop_.get(), POLLIN, 0};
            // Polls the stop descriptor instead of sleeping, so a stop cuts the 20 ms short. A
            // result of 0 means the time has passed and the events can be fetched.
            if (::poll(&stop_only, 1, COALESCE_MS) > 0 || stop.stop_requested())
                return {JournalRead::Status::Stopped, 0, {}};
            const ssize_t n = ::read(group_.get(), raw_.get(), RAW_BUFFER_SIZE);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return {
                    JournalRead::Status::Retry, 0, {"Помилка GetOverlappedResult: " + std::to_string(errno)}};
            }
            pending_begin_ = 0;
            pending_end_ = static_cast<std::size_t>(n);
        }
        const auto events =
            std::span<const std::byte>(raw_.get() + pending_begin_, pending_end_ - pending_begin_);
        // The records go behind the 8 bytes kept for the next USN. When the buffer fills up,
        // `consumed` falls short of the events, and the rest stays pending for the next call.
        const auto t =
            translate_fanotify_events(events, handles_, next_usn_, filetime_now(), buffer.subspan(8));
        // Closed before any return below, so that no path leaks the descriptors that came with the
        // events.
        for (const int fd : t.descriptors)
            ::close(fd);
        pending_begin_ += t.consumed;
        if (t.overflow) {
            // The pending events are dropped together with the lost ones, and the caller is told
            // that the sequence has a gap.
            pending_begin_ = pending_end_ = 0;
            return {JournalRead::Status::Refused,
                    0,
                    {"Помилка DeviceIoControl: " + std::to_string(ENOBUFS),
                     "fanotify: the kernel's event queue overflowed, so changes were lost"}};
        }
        // If it stayed pending, each later read() would skip the poll and return the same empty
        // result.
        if (t.consumed == 0 && t.written == 0) pending_begin_ = pending_end_ = 0; // a torn event: drop it
        std::memcpy(buffer.data(), &next_usn_, 8);
        // The count includes the USN: 120 bytes of records are reported as 128, and 8 means that
        // there were none.
        return {JournalRead::Status::Data, 8 + t.written, {}};
    }

    void set_start_usn(std::uint64_t usn) override { start_usn_ = usn; }
    FileIdLookup& file_ids() override { return *this; }

    // Opens a file by the handle remembered for its id. On failure the descriptor is invalid and
    // errno holds the reason, which lookup() passes on.
    UniqueFd open_by_id(std::uint64_t file_id, int flags) override {
        const auto key = handles_.handle_for(file_id);
        if (!key) {
            errno = ESTALE;
            return UniqueFd();
        }
        // A key is the handle's type in 4 bytes followed by the handle itself, so a key of 12
        // bytes gives a handle of 8.
        const std::size_t bytes = key->size() - 4;
        // file_handle ends in an array without a size of its own, so the handle's bytes need room
        // behind the struct.
        std::vector<unsigned char> storage(sizeof(file_handle) + bytes);
        auto* fh = reinterpret_cast<file_handle*>(storage.data());
        fh->handle_bytes = static_cast<unsigned>(bytes);
        std::memcpy(&fh->handle_type, key->data(), 4);
        std::memcpy(fh->f_handle, key->data() + 4, bytes);
        UniqueFd mount = open_mount();
        return UniqueFd(mount.valid() ? ::open_by_handle_at(mount.get(), fh, flags | O_CLOEXEC) : -1);
    }

    FileIdAnswer lookup(std::uint64_t file_id) override {
        FileIdAnswer answer;
        // O_PATH is enough to ask for the name and doesn't open the file for reading.
        UniqueFd fd = open_by_id(file_id, O_PATH);
        if (!fd.valid()) {
            answer.failure = FileIdAnswer::Failure::Open;
            answer.error_code = errno;
            answer.error_text = error_text(errno);
            return answer;
        }
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd.get());
        std::string path(4096, '\0');
        const ssize_t n = ::readlink(link, path.data(), path.size());
        // readlink() cuts a long target without saying so; a result that fills the whole buffer
        // may be incomplete and is reported as too long.
        if (n < 0 || static_cast<std::size_t>(n) >= path.size()) {
            answer.failure = FileIdAnswer::Failure::Name;
            answer.error_code = n < 0 ? errno : ENAMETOOLONG;
            answer.error_text = error_text(static_cast<int>(answer.error_code));
            return answer;
        }
        path.resize(static_cast<std::size_t>(n));
        // The kernel adds " (deleted)" to the link of a file that has been removed, and such a
        // path no longer leads to it.
        if (path.ends_with(" (deleted)") || path.empty() || path[0] != '/') {
            answer.failure = FileIdAnswer::Failure::Name;
            answer.error_code = ENOENT;
            answer.error_text = error_text(ENOENT);
            return answer;
        }
        answer.path = std::move(path);
        return answer;
    }

private:
    // The mount point, opened only for a lookup: a descriptor kept open would make the volume
    // busy, so that it could not be unmounted. ESTALE when another file system is there now.
    UniqueFd open_mount() const {
        UniqueFd mount(::open(volume_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        // The path may lead to another file system by now, where the handle would be meaningless
        // or match a different file; the device number recorded at opening tells them apart.
        if (mount.valid() && (::fstat(mount.get(), &st) != 0 || st.st_dev != device_)) {
            errno = ESTALE;
            return UniqueFd();
        }
        return mount;
    }

    bool still_mounted() const {
        struct stat st {};
        // Asks by path and keeps nothing open. After an unmount the path shows the folder
        // underneath, with another device number, or can't be reached at all.
        return ::stat(volume_.c_str(), &st) == 0 && st.st_dev == device_;
    }

    std::string volume_;
    dev_t device_;
    // The eventfd that ends a wait, the fanotify group, and the mount table, which may be invalid.
    UniqueFd stop_, group_, mount_table_;
    // Left uninitialised: only the pages that events fill ever become resident.
    std::unique_ptr<std::byte[]> raw_;
    // The part of raw_ not yet translated; equal values mean that nothing is pending.
    std::size_t pending_begin_ = 0, pending_end_ = 0;
    HandleTable handles_;
    std::uint64_t next_usn_ = 8;
    std::uint64_t start_usn_ = 0;
};

class LinuxJournalSystem : public JournalSystem {
public:
    PartitionList list_partitions() override {
        std::ifstream in("/proc/self/mountinfo");
        // No list at all, which differs from an empty list of volumes.
        if (!in) return {std::nullopt, "/proc/self/mountinfo: " + error_text(errno)};
        std::stringstream text;
        text << in.rdbuf();
        return {partitions_from_mountinfo(text.str()), {}};
    }

    // The trial run of what a reader does: a filesystem mark, and a folder opened by its handle.
    JournalProbe probe(const std::string& drive) override {
        // This group exists only for the trial; closing it on return removes its mark as well.
        UniqueFd group(fanotify_init(INIT_FLAGS, O_RDONLY | O_LARGEFILE | O_CLOEXEC));
        if (!group.valid()) {
            // Only a kernel without fanotify is an error worth telling; other failures, such as
            // missing privileges, just mean that no journal can be had this way.
            if (errno == ENOSYS) return {JournalProbe::Result::Error, "fanotify: " + error_text(errno)};
            return {JournalProbe::Result::NotFound, {}};
        }
        if (fanotify_mark(group.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, MARK_MASK, AT_FDCWD,
                          drive.c_str()) != 0)
            return {JournalProbe::Result::NotFound, {}};
        UniqueFd mount(::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!mount.valid()) return {JournalProbe::Result::NotFound, {}};
        std::vector<unsigned char> storage(sizeof(file_handle) + MAX_HANDLE_SZ);
        auto* fh = reinterpret_cast<file_handle*>(storage.data());
        // name_to_handle_at() reads this as the room available and replaces it with the size used,
        // so it must be set before the call.
        fh->handle_bytes = MAX_HANDLE_SZ;
        int mount_id = 0;
        if (::name_to_handle_at(AT_FDCWD, drive.c_str(), fh, &mount_id, 0) != 0)
            return {JournalProbe::Result::NotFound, {}};
        UniqueFd opened(::open_by_handle_at(mount.get(), fh, O_PATH | O_CLOEXEC));
        if (!opened.valid()) return {JournalProbe::Result::NotFound, {}};
        return {JournalProbe::Result::Found, {}};
    }

    // Prepares the descriptors but sets no mark; that is left to query(). On failure the journal
    // stays null and the messages say why.
    JournalOpening open(const std::string& volume) override {
        JournalOpening result;
        UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stop.valid()) {
            result.messages = {"Не вдалося створити Event."};
            return result;
        }
        // Needed only until this function returns, to prove that the folder opens and to read its
        // device number. If it fails, fanotify_init() isn't called, so errno below still belongs
        // to this open().
        UniqueFd mount(::open(volume.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The queue is as unbounded as an NTFS journal is large; the readers drain it at once.
        UniqueFd group(mount.valid() ? fanotify_init(INIT_FLAGS | FAN_UNLIMITED_QUEUE,
                                                     O_RDONLY | O_LARGEFILE | O_CLOEXEC)
                                     : -1);
        if (!mount.valid() || !group.valid()) {
            const int code = errno;
            result.messages = {"Не вдалося відкрити том " + volume + ".",
                               "Код помилки: " + std::to_string(code) + " (" + error_text(code) + ")"};
            return result;
        }
        struct stat st {};
        if (::fstat(mount.get(), &st) != 0) {
            const int code = errno;
            result.messages = {"Не вдалося відкрити том " + volume + ".",
                               "Код помилки: " + std::to_string(code) + " (" + error_text(code) + ")"};
            return result;
        }
        // Allowed to fail: the journal then works without noticing unmounts.
        UniqueFd mount_table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        result.journal = std::make_unique<FanotifyJournal>(volume, st.st_dev, std::move(stop),
                                                           std::move(group), std::move(mount_table));
        return result;
    }

    bool drive_letters() const override { return false; }
};

} // namespace

JournalSystem& system_journals() {
    // Created on the first call, which the language makes safe between threads, and shared by all
    // callers.
    static LinuxJournalSystem system;
    return system;
}

// A longer name would make pthread_setname_np() fail and leave the old name in place, so it is cut
// first: "abcdefghijklmnopqr" becomes "abcdefghijklmno".
void set_current_thread_name(const std::string& name) {
    // The system keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace tessaly::platform
