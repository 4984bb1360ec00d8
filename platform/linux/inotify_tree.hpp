#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sys/types.h>

namespace tessaly::platform::linux_journal {

// The folders of one tree watched through one inotify instance, and the journal records their
// events make: creations, deletions, and renames as pairs of RENAME_OLD_NAME and RENAME_NEW_NAME
// records with one file reference number, as the volume journal gives them. Files and folders
// get numbers of their own; a folder's number resolves to its current path, renames included.
class InotifyTree {
public:
    // `skip(path)` tells the folders not worth watching (the system's, such as ~/.cache).
    InotifyTree(int inotify_fd, std::string root, std::function<bool(std::string_view)> skip);

    // Watches the root and every folder below it on the root's file system, recording nothing.
    // False when the root itself cannot be watched (errno tells why).
    bool watch_all(std::stop_token stop);

    struct Taken {
        std::size_t consumed = 0; // bytes of events taken
        bool overflow = false;    // the kernel's queue overflowed: events were lost
    };
    // Turns inotify events into waiting records. The first half of a rename at the very end is
    // left for the next call (its second half is usually on its way) unless `final`.
    // What a scan of a new folder found is held until the events that came before the scan are
    // read (the next call, or a `final` one; longer while a rename's first half waits): an event
    // that tells how an entry got there (made in it, moved into it) says so instead of the scan,
    // so no entry is reported twice.
    Taken take(std::span<const std::byte> events, bool final);
    // Entries found by a scan wait for the next call of take.
    bool has_held_scan() const { return !scanned_.empty(); }

    // Writes waiting records into `out` as USN_RECORD_V2; gives the bytes written.
    std::size_t write_records(std::span<std::byte> out, std::uint64_t& next_usn, std::uint64_t filetime);
    bool has_records() const { return !records_.empty(); }

    std::optional<std::string> path_of(std::uint64_t id) const;
    std::size_t watched() const { return folders_.size(); }
    std::size_t unwatched() const { return unwatched_; }

private:
    struct Folder {
        int wd = -1;
        std::uint64_t parent = 0; // 0 for the root
        std::string name;         // the root's whole path for the root
    };
    struct Entry {
        std::uint64_t parent = 0;
        std::string name;
    };
    struct Record {
        std::uint32_t reason;
        std::uint64_t file_ref, parent_ref;
        std::string name;
        bool directory;
    };
    using Key = std::string; // parent number and name
    struct Scanned {
        Record record;
        std::uint64_t turn; // the call of take that scanned it
    };

    static Key key_of(std::uint64_t parent, std::string_view name);
    std::uint64_t take_entry(std::uint64_t parent, std::string_view name, bool directory);
    void put_entry(std::uint64_t id, std::uint64_t parent, std::string_view name, bool directory);
    // Watches a folder and, below it, every folder of the same file system; with `record`, the
    // entries found are recorded as created (they appeared before the watch could see them).
    void watch_tree(std::uint64_t id, std::uint64_t parent, const std::string& name, bool record,
                    std::stop_token stop = {});
    bool add_watch(std::uint64_t id, std::uint64_t parent, const std::string& name);
    void forget_tree(std::uint64_t id);
    void handle(int wd, std::uint32_t mask, std::string_view name);
    void rename(std::uint64_t from_parent, std::string_view from, std::uint64_t to_parent, std::string_view to,
                bool directory);
    // An event of this entry came: a scan's entry is told now, before the event.
    void release_scanned(std::uint64_t parent, std::string_view name);
    // The entry came by an event of its own, which tells it; false when no scan found it.
    bool forget_scanned(std::uint64_t parent, std::string_view name);
    void release_scans_before(std::uint64_t turn);

    int fd_;
    std::string root_;
    std::function<bool(std::string_view)> skip_;
    dev_t device_ = 0;
    std::uint64_t next_id_ = 1;
    std::unordered_map<int, std::uint64_t> by_wd_;
    std::unordered_map<std::uint64_t, Folder> folders_;
    std::unordered_map<Key, std::uint64_t> folder_keys_;
    // Files, in two generations so memory stays bounded: a full newer one becomes the older one.
    std::unordered_map<Key, std::uint64_t> file_keys_, old_file_keys_;
    std::unordered_map<std::uint64_t, Entry> files_, old_files_;
    std::deque<Record> records_;
    // In the order found, and by name: a scan of a large tree must not make each later event a
    // walk through all it found.
    std::list<Scanned> scanned_;
    std::unordered_multimap<std::string, std::list<Scanned>::iterator> scanned_by_name_;
    std::list<Scanned>::iterator find_scanned(std::string_view name, const std::function<bool(const Record&)>& fits);
    void erase_scanned(std::list<Scanned>::iterator it);
    std::uint64_t turn_ = 0;
    std::size_t unwatched_ = 0;
};

} // namespace tessaly::platform::linux_journal
