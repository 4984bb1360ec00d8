// The home folder watched with the user's own rights, for when the journal service is not
// there: inotify marks on every folder of the home folder's file system, turned into the same
// journal records the service's readers give, so everything after them works unchanged.
//
// inotify rather than fanotify inode marks: an unprivileged fanotify group reports file
// handles, which only CAP_DAC_READ_SEARCH can open again, so the folders' paths must be kept
// here either way; inotify needs no recent kernel, pairs the halves of a rename itself, and is
// allowed where a container or policy refuses fanotify.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <climits>
#include <cstdlib>

#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/journal_sources.hpp"
#include "platform/linux/fanotify_records.hpp"
#include "platform/linux/inotify_tree.hpp"
#include "platform/linux/mountinfo.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {

namespace {

using linux_journal::InotifyTree;

constexpr std::size_t RAW_BUFFER_SIZE = 256u << 10;
// How long the first half of a rename waits for its second half at the end of a read.
constexpr int RENAME_WAIT_MS = 10;

// The mount point and file system that hold `path`.
Partition volume_of(const std::string& path) {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    Partition best{"/", "", true};
    std::size_t best_size = 0;
    for (const auto& e : linux_journal::parse_mountinfo(text.str())) {
        const std::string& m = e.mount_point;
        const bool inside = m == "/" || path == m || (path.starts_with(m) && path[m.size()] == '/');
        if (inside && m.size() >= best_size) {
            best = Partition{m, e.fs_type, true};
            best_size = m.size();
        }
    }
    return best;
}

struct HomeCore {
    std::mutex mutex; // guards the tree between the reader and lookups of other threads
    std::stop_source ended;
    std::atomic<std::size_t> unwatched{0};
};

class HomeVolumeJournal : public VolumeJournal, public FileIdLookup {
public:
    HomeVolumeJournal(std::shared_ptr<HomeCore> core, std::shared_ptr<InotifyTree> tree,
                      std::shared_ptr<UniqueFd> inotify)
        : core_(std::move(core)), tree_(std::move(tree)), inotify_(std::move(inotify)),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), raw_(new std::byte[RAW_BUFFER_SIZE]) {}

    std::vector<std::string> query() override { return {}; }

    JournalRead read(std::span<std::byte> buffer, std::stop_token stop) override {
        std::stop_callback wake(stop, [this] {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
        });
        if (buffer.size() <= 8) return {JournalRead::Status::Refused, 0, {"Помилка DeviceIoControl: 22"}};
        for (;;) {
            if (stop.stop_requested()) return {JournalRead::Status::Stopped, 0, {}};
            {
                std::lock_guard lock(core_->mutex);
                if (tree_->has_records()) {
                    std::memcpy(buffer.data(), &next_usn_, 8);
                    const std::size_t n =
                        tree_->write_records(buffer.subspan(8), next_usn_, linux_journal::filetime_now());
                    core_->unwatched = tree_->unwatched();
                    return {JournalRead::Status::Data, 8 + n, {}};
                }
            }
            // Events held back (the first half of a rename, what a scan found) wait only briefly for the
            // rest.
            pollfd fds[2] = {{inotify_->get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            bool waiting;
            {
                std::lock_guard lock(core_->mutex);
                waiting = held_ > 0 || tree_->has_held_scan();
            }
            const int ready = ::poll(fds, 2, waiting ? RENAME_WAIT_MS : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return {
                    JournalRead::Status::Retry, 0, {"Помилка WaitForSingleObject: " + std::to_string(errno)}};
            }
            if (stop.stop_requested() || (fds[1].revents & POLLIN))
                return {JournalRead::Status::Stopped, 0, {}};
            const bool final = ready == 0;
            if (!final) {
                const ssize_t n = ::read(inotify_->get(), raw_.get() + held_, RAW_BUFFER_SIZE - held_);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EINTR) continue;
                    return {JournalRead::Status::Retry,
                            0,
                            {"Помилка GetOverlappedResult: " + std::to_string(errno)}};
                }
                held_ += static_cast<std::size_t>(n);
            }
            std::lock_guard lock(core_->mutex);
            const auto taken =
                tree_->take(std::span<const std::byte>(raw_.get(), held_), final || held_ == RAW_BUFFER_SIZE);
            if (taken.overflow) {
                core_->ended.request_stop();
                return {JournalRead::Status::Refused,
                        0,
                        {"Помилка DeviceIoControl: " + std::to_string(ENOBUFS),
                         "inotify: the kernel's event queue overflowed, so changes were lost"}};
            }
            std::memmove(raw_.get(), raw_.get() + taken.consumed, held_ - taken.consumed);
            held_ -= taken.consumed;
        }
    }

    void set_start_usn(std::uint64_t) override {}
    FileIdLookup& file_ids() override { return *this; }

    FileIdAnswer lookup(std::uint64_t file_id) override {
        FileIdAnswer answer;
        std::lock_guard lock(core_->mutex);
        answer.path = tree_->path_of(file_id);
        if (!answer.path) {
            answer.failure = FileIdAnswer::Failure::Open;
            answer.error_code = ENOENT;
            answer.error_text = std::strerror(ENOENT);
        }
        return answer;
    }
    // The watches know every folder's path as it is now, renames included; a cache would only
    // keep old paths for longer.
    bool cacheable() const override { return false; }

private:
    std::shared_ptr<HomeCore> core_;
    std::shared_ptr<InotifyTree> tree_;
    std::shared_ptr<UniqueFd> inotify_;
    UniqueFd wake_;
    std::unique_ptr<std::byte[]> raw_;
    std::size_t held_ = 0;
    std::uint64_t next_usn_ = 8;
};

class HomeFeed : public JournalFeed {
public:
    HomeFeed(Partition volume, std::shared_ptr<InotifyTree> tree, std::shared_ptr<UniqueFd> inotify)
        : volume_(std::move(volume)), tree_(std::move(tree)), inotify_(std::move(inotify)),
          core_(std::make_shared<HomeCore>()) {
        core_->unwatched = tree_->unwatched();
    }

    PartitionList list_partitions() override { return {std::vector<Partition>{volume_}, {}}; }
    JournalProbe probe(const std::string& drive) override {
        return {drive == volume_.device ? JournalProbe::Result::Found : JournalProbe::Result::NotFound, {}};
    }
    JournalOpening open(const std::string& volume) override {
        if (volume != volume_.device || opened_.exchange(true))
            return {nullptr, {"Не вдалося відкрити том " + volume + "."}};
        return {std::make_unique<HomeVolumeJournal>(core_, tree_, inotify_), {}};
    }
    bool drive_letters() const override { return false; }
    std::stop_token ended() const override { return core_->ended.get_token(); }
    FeedState state() const override { return FeedState{0, core_->unwatched.load()}; }

private:
    Partition volume_;
    std::shared_ptr<InotifyTree> tree_;
    std::shared_ptr<UniqueFd> inotify_;
    std::shared_ptr<HomeCore> core_;
    std::atomic<bool> opened_{false};
};

} // namespace

HomeWatch watch_home_folder(const std::string& home_folder, FolderFilter skip, std::stop_token stop) {
    std::string home = home_folder;
    if (home.empty()) {
        const char* env = std::getenv("HOME");
        if (env && *env) {
            home = env;
        } else {
            passwd entry{};
            passwd* found = nullptr;
            std::vector<char> text(16384);
            if (::getpwuid_r(::geteuid(), &entry, text.data(), text.size(), &found) == 0 && found &&
                found->pw_dir)
                home = found->pw_dir;
        }
    }
    char resolved[PATH_MAX];
    if (home.empty() || !::realpath(home.c_str(), resolved))
        return {nullptr, "the home folder '" + home + "' cannot be found" +
                             (home.empty() ? "" : std::string(": ") + std::strerror(errno))};
    auto inotify = std::make_shared<UniqueFd>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify->valid()) return {nullptr, std::string("inotify cannot start: ") + std::strerror(errno)};
    const Partition volume = volume_of(resolved);
    auto filter = [volume = volume.device, skip = std::move(skip)](std::string_view folder) {
        return skip && skip(volume, folder);
    };
    auto tree = std::make_shared<InotifyTree>(inotify->get(), resolved, std::move(filter));
    if (!tree->watch_all(stop))
        return {nullptr,
                std::string("the home folder ") + resolved + " cannot be watched: " + std::strerror(errno)};
    return {std::make_shared<HomeFeed>(volume, std::move(tree), std::move(inotify)), {}};
}

} // namespace tessaly::platform
