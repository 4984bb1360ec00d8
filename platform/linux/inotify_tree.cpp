#include "platform/linux/inotify_tree.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include "platform/linux/fanotify_records.hpp"

namespace tessaly::platform::linux_journal {

namespace {

// No flag for content changes is set, so writing to a file queues nothing. IN_ONLYDIR and
// IN_DONT_FOLLOW make the watch fail if a folder was replaced by a file or a link after it was
// listed.
constexpr std::uint32_t WATCH_MASK =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::uint32_t FILE_CREATE = 0x100, FILE_DELETE = 0x200, RENAME_OLD_NAME = 0x1000,
                        RENAME_NEW_NAME = 0x2000, CLOSE = 0x80000000;
constexpr std::size_t FILES_PER_GENERATION = 65536;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

struct EventView {
    int wd;
    std::uint32_t mask, cookie;
    std::string_view name;
    std::size_t size;
};

// `offset` must not pass the end, or the unsigned subtraction wraps. The kernel pads names with
// zero bytes: "a.txt" with a len of 16 gives a name of 5 characters and a size of 32. The name
// points into `events`, so it lives only as long as that buffer's contents.
std::optional<EventView> event_at(std::span<const std::byte> events, std::size_t offset) {
    if (events.size() - offset < sizeof(inotify_event)) return std::nullopt;
    inotify_event e;
    std::memcpy(&e, events.data() + offset, sizeof e);
    const std::size_t size = sizeof e + e.len;
    if (size > events.size() - offset) return std::nullopt;
    const char* name = reinterpret_cast<const char*>(events.data() + offset + sizeof e);
    return EventView{e.wd, e.mask, e.cookie, std::string_view(name, strnlen(name, e.len)), size};
}

} // namespace

InotifyTree::InotifyTree(int inotify_fd, std::string root, std::function<bool(std::string_view)> skip)
    : fd_(inotify_fd), root_(std::move(root)), skip_(std::move(skip)) {
    // "/home/a//" becomes "/home/a", but a lone "/" stays.
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

// The id takes a fixed 8 bytes in front of the name, so two different pairs cannot give the same
// key.
InotifyTree::Key InotifyTree::key_of(std::uint64_t parent, std::string_view name) {
    Key key(sizeof parent, '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    key.append(name);
    return key;
}

// Removes the name and returns its id, or 0 when it is not known. For a folder only the name key
// goes; its entry in folders_ stays for rename or forget_tree to deal with.
std::uint64_t InotifyTree::take_entry(std::uint64_t parent, std::string_view name, bool directory) {
    const Key key = key_of(parent, name);
    if (directory) {
        if (auto it = folder_keys_.find(key); it != folder_keys_.end()) {
            const auto id = it->second;
            folder_keys_.erase(it);
            return id;
        }
    }
    for (auto* keys : {&file_keys_, &old_file_keys_}) {
        if (auto it = keys->find(key); it != keys->end()) {
            const auto id = it->second;
            keys->erase(it);
            files_.erase(id);
            old_files_.erase(id);
            return id;
        }
    }
    return 0;
}

void InotifyTree::put_entry(std::uint64_t id, std::uint64_t parent, std::string_view name, bool directory) {
    Key key = key_of(parent, name);
    if (directory) {
        folder_keys_[std::move(key)] = id;
        return;
    }
    // Bounds the memory for files: when the 65,537th name arrives, the current maps become the old
    // ones and the previous old ones are dropped. A file forgotten this way has no path any more,
    // and its next event gets a new id.
    if (file_keys_.size() >= FILES_PER_GENERATION) {
        old_file_keys_ = std::move(file_keys_);
        old_files_ = std::move(files_);
        file_keys_.clear();
        files_.clear();
    }
    file_keys_[std::move(key)] = id;
    files_[id] = Entry{parent, std::string(name)};
}

// Climbs from the id to the root, collecting names, then joins them backwards: "x.txt" and "docs"
// under the root "/home/a" give "/home/a/docs/x.txt".
std::optional<std::string> InotifyTree::path_of(std::uint64_t id) const {
    std::vector<const std::string*> names;
    if (auto it = files_.find(id); it != files_.end()) {
        names.push_back(&it->second.name);
        id = it->second.parent;
    } else if (auto old = old_files_.find(id); old != old_files_.end()) {
        names.push_back(&old->second.name);
        id = old->second.parent;
    }
    // The limit ends the climb even if the parent links should ever form a loop.
    for (int depth = 0; depth < 4096; ++depth) {
        auto it = folders_.find(id);
        if (it == folders_.end()) return std::nullopt;
        // Only the root has parent 0, and its name is the full path.
        if (it->second.parent == 0) {
            std::string path = it->second.name;
            for (auto n = names.rbegin(); n != names.rend(); ++n)
                path.append(path == "/" ? "" : "/").append(**n);
            return path;
        }
        names.push_back(&it->second.name);
        id = it->second.parent;
    }
    return std::nullopt;
}

bool InotifyTree::add_watch(std::uint64_t id, std::uint64_t parent, const std::string& name) {
    Folder folder{-1, parent, name};
    folders_[id] = folder; // so that the path can be composed
    const auto path = path_of(id);
    const int wd = path ? ::inotify_add_watch(fd_, path->c_str(), WATCH_MASK) : -1;
    // inotify returns the existing descriptor for a folder that is already watched; the entry that
    // owns it is kept and the new one is dropped.
    if (wd < 0 || by_wd_.contains(wd)) {
        // ENOSPC means the user's limit of watches is reached. Only such shortages are counted,
        // not folders that vanished or may not be read.
        if (wd < 0 && (errno == ENOSPC || errno == ENOMEM)) ++unwatched_;
        folders_.erase(id);
        return false;
    }
    folders_[id].wd = wd;
    by_wd_[wd] = id;
    if (parent != 0) put_entry(id, parent, name, true);
    return true;
}

// Fails only when the root itself cannot be read or watched. Folders below it that fail are left
// out, and a stop request ends the scan early but still returns true.
bool InotifyTree::watch_all(std::stop_token stop) {
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) return false;
    device_ = st.st_dev;
    const std::uint64_t id = next_id_++;
    if (!add_watch(id, 0, root_)) return false;
    watch_tree(id, 0, root_, false, stop);
    return true;
}

void InotifyTree::watch_tree(std::uint64_t id, std::uint64_t parent, const std::string& name, bool record,
                             std::stop_token stop) {
    if (!folders_.contains(id) && !add_watch(id, parent, name)) return;
    // Depth first with a stack of its own, so a deep tree cannot exhaust the thread's stack.
    std::vector<std::uint64_t> pending{id};
    while (!pending.empty() && !stop.stop_requested()) {
        const std::uint64_t folder = pending.back();
        pending.pop_back();
        const auto path = path_of(folder);
        if (!path) continue;
        std::unique_ptr<DIR, DirCloser> dir(::opendir(path->c_str()));
        if (!dir) continue;
        const int dfd = ::dirfd(dir.get());
        while (const dirent* e = ::readdir(dir.get())) {
            const std::string_view child = e->d_name;
            if (child == "." || child == "..") continue;
            struct stat st {};
            const bool is_dir = e->d_type == DT_DIR ||
                                (e->d_type == DT_UNKNOWN && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISDIR(st.st_mode));
            std::uint64_t child_id = 0;
            if (record) {
                if (file_keys_.contains(key_of(folder, child)) || folder_keys_.contains(key_of(folder, child)))
                    continue; // its own event came first
                child_id = next_id_++;
                scanned_.push_back({{FILE_CREATE | CLOSE, child_id, folder, std::string(child), is_dir}, turn_});
                scanned_by_name_.emplace(std::string(child), std::prev(scanned_.end()));
                if (!is_dir) put_entry(child_id, folder, child, false);
            }
            if (!is_dir) continue;
            if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device_) continue;
            const std::string child_path = *path + (*path == "/" ? "" : "/") + std::string(child);
            if (skip_ && skip_(child_path + "/")) continue;
            if (child_id == 0) child_id = next_id_++;
            if (add_watch(child_id, folder, std::string(child))) pending.push_back(child_id);
        }
    }
}

void InotifyTree::forget_tree(std::uint64_t id) {
    std::vector<std::uint64_t> doomed{id};
    // The list grows while it is walked, so children of children are found too. Erasing waits for
    // the second loop, because this one iterates over folders_.
    for (std::size_t i = 0; i < doomed.size(); ++i)
        for (const auto& [child, f] : folders_)
            if (f.parent == doomed[i]) doomed.push_back(child);
    for (auto d : doomed) {
        auto it = folders_.find(d);
        if (it == folders_.end()) continue;
        if (it->second.wd >= 0) {
            ::inotify_rm_watch(fd_, it->second.wd);
            // Removing the watch makes the kernel send IN_IGNORED later; with the descriptor gone
            // from this map, handle drops that event.
            by_wd_.erase(it->second.wd);
        }
        folder_keys_.erase(key_of(it->second.parent, it->second.name));
        folders_.erase(it);
    }
}

std::list<InotifyTree::Scanned>::iterator InotifyTree::find_scanned(std::string_view name,
                                                                   const std::function<bool(const Record&)>& fits) {
    const auto [from, to] = scanned_by_name_.equal_range(std::string(name));
    for (auto it = from; it != to; ++it)
        if (fits(it->second->record)) return it->second;
    return scanned_.end();
}

void InotifyTree::erase_scanned(std::list<Scanned>::iterator it) {
    const auto [from, to] = scanned_by_name_.equal_range(it->record.name);
    for (auto at = from; at != to; ++at)
        if (at->second == it) {
            scanned_by_name_.erase(at);
            break;
        }
    scanned_.erase(it);
}

void InotifyTree::release_scanned(std::uint64_t parent, std::string_view name) {
    const auto it = find_scanned(name, [&](const Record& r) { return r.parent_ref == parent; });
    if (it == scanned_.end()) return;
    records_.push_back(it->record);
    erase_scanned(it);
}

bool InotifyTree::forget_scanned(std::uint64_t parent, std::string_view name) {
    const auto it = find_scanned(name, [&](const Record& r) { return r.parent_ref == parent; });
    if (it == scanned_.end()) return false;
    erase_scanned(it);
    return true;
}

void InotifyTree::release_scans_before(std::uint64_t turn) {
    while (!scanned_.empty() && scanned_.front().turn < turn) {
        records_.push_back(scanned_.front().record);
        erase_scanned(scanned_.begin());
    }
}

void InotifyTree::rename(std::uint64_t from_parent, std::string_view from, std::uint64_t to_parent,
                         std::string_view to, bool directory) {
    if (!scanned_.empty()) {
        release_scanned(from_parent, from);
        forget_scanned(to_parent, to); // the rename tells how it got there
    }
    std::uint64_t id = take_entry(from_parent, from, directory);
    if (id == 0) id = next_id_++;
    records_.push_back({RENAME_OLD_NAME, id, from_parent, std::string(from), directory});
    records_.push_back({RENAME_NEW_NAME, id, to_parent, std::string(to), directory});
    if (!directory) {
        put_entry(id, to_parent, to, false);
        return;
    }
    if (auto it = folders_.find(id); it != folders_.end()) {
        it->second.parent = to_parent;
        it->second.name = std::string(to);
        put_entry(id, to_parent, to, true);
    } else {
        watch_tree(id, to_parent, std::string(to), false); // came from a folder that was not watched
    }
}

void InotifyTree::handle(int wd, std::uint32_t mask, std::string_view name) {
    const auto folder = by_wd_.find(wd);
    if (folder == by_wd_.end()) return;
    const std::uint64_t parent = folder->second;
    const bool directory = mask & IN_ISDIR;
    if (mask & IN_IGNORED) {
        // The folder itself is gone (or no longer watched); records of its removal already name it.
        if (auto it = folders_.find(parent); it != folders_.end()) {
            folder_keys_.erase(key_of(it->second.parent, it->second.name));
            folders_.erase(it);
        }
        by_wd_.erase(folder);
        return;
    }
    if (mask & IN_CREATE) {
        const Key key = key_of(parent, name);
        if (file_keys_.contains(key) || folder_keys_.contains(key)) {
            // A scan found it after this event was queued: told once, as made here.
            if (!scanned_.empty() && forget_scanned(parent, name)) {
                const auto it = directory ? folder_keys_.find(key) : file_keys_.find(key);
                const auto& keys = directory ? folder_keys_ : file_keys_;
                if (it != keys.end()) records_.push_back({FILE_CREATE | CLOSE, it->second, parent, std::string(name), directory});
            }
            return;
        }
        const std::uint64_t id = next_id_++;
        records_.push_back({FILE_CREATE | CLOSE, id, parent, std::string(name), directory});
        if (!directory) {
            put_entry(id, parent, name, false);
            return;
        }
        const auto path = path_of(parent);
        if (path && skip_ && skip_(*path + (*path == "/" ? "" : "/") + std::string(name) + "/")) return;
        watch_tree(id, parent, std::string(name), true);
        return;
    }
    if (mask & IN_DELETE) {
        if (!scanned_.empty()) release_scanned(parent, name);
        std::uint64_t id = take_entry(parent, name, directory);
        if (id == 0) id = next_id_++;
        records_.push_back({FILE_DELETE | CLOSE, id, parent, std::string(name), directory});
        return;
    }
    if (mask & IN_MOVED_TO) {
        // Moved in from outside the tree: for this tree it appears.
        if (!scanned_.empty()) forget_scanned(parent, name);
        const std::uint64_t id = next_id_++;
        records_.push_back({FILE_CREATE | CLOSE, id, parent, std::string(name), directory});
        if (directory)
            watch_tree(id, parent, std::string(name), false);
        else
            put_entry(id, parent, name, false);
        return;
    }
    if (mask & IN_MOVED_FROM) {
        // Moved into a folder made so shortly before that it was not watched yet, whose scan
        // found an entry of this name that no event of its own explains: that is where it went.
        if (!scanned_.empty()) {
            const auto it = find_scanned(
                name, [&](const Record& r) { return r.directory == directory && r.parent_ref != parent; });
            if (it != scanned_.end()) {
                const std::uint64_t to_parent = it->record.parent_ref;
                erase_scanned(it);
                rename(parent, name, to_parent, name, directory);
                return;
            }
        }
        // Moved out of the tree (or into a folder not watched): nothing this tree can pair.
        const std::uint64_t id = take_entry(parent, name, directory);
        if (directory && id != 0) forget_tree(id);
    }
}

InotifyTree::Taken InotifyTree::take(std::span<const std::byte> events, bool final) {
    // Every event queued before the scans of earlier calls is in this read.
    const std::uint64_t turn = ++turn_;
    struct Release {
        InotifyTree& tree;
        std::uint64_t before;
        ~Release() { tree.release_scans_before(before); }
    } release{*this, final ? turn + 1 : turn};
    Taken taken;
    std::size_t offset = 0;
    while (auto e = event_at(events, offset)) {
        if (e->mask & IN_Q_OVERFLOW) {
            taken.overflow = true;
            taken.consumed = offset + e->size;
            return taken;
        }
        if (e->mask & IN_MOVED_FROM) {
            const auto next = event_at(events, offset + e->size);
            if (!next && !final) {
                // The second half is probably still on its way. The scans wait too: this
                // first half may be what tells how an entry they found got there.
                release.before = 0;
                break;
            }
            if (next && (next->mask & IN_MOVED_TO) && next->cookie == e->cookie) {
                const auto from = by_wd_.find(e->wd), to = by_wd_.find(next->wd);
                if (from != by_wd_.end() && to != by_wd_.end())
                    rename(from->second, e->name, to->second, next->name, e->mask & IN_ISDIR);
                offset += e->size + next->size;
                taken.consumed = offset;
                continue;
            }
        }
        handle(e->wd, e->mask, e->name);
        offset += e->size;
        taken.consumed = offset;
    }
    return taken;
}

std::size_t InotifyTree::write_records(std::span<std::byte> out, std::uint64_t& next_usn, std::uint64_t filetime) {
    std::size_t written = 0;
    while (!records_.empty()) {
        const Record& r = records_.front();
        const std::size_t n = write_usn_record(out.subspan(written), UsnRecordFields{r.reason, r.file_ref, r.parent_ref, r.directory},
                                               r.name, next_usn, filetime);
        // A record that does not fit stays at the front for the next call.
        if (n == 0) break;
        written += n;
        // The number advances by bytes: starting at 8, a record of 80 bytes makes the next one 88.
        next_usn += n;
        records_.pop_front();
    }
    return written;
}

} // namespace tessaly::platform::linux_journal
