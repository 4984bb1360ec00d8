#include "journald/volume_reader.hpp"

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "back_function/journal/usn_format.hpp"
#include "journald/access_cache.hpp"
#include "journald/steady_seconds.hpp"
#include "platform/linux/handle_opener.hpp"

namespace tessaly::journald {

namespace proto = platform::journal_protocol;

namespace {

// Holds the print lock over the whole group so that other threads that take it can't print in
// between. The prefixed lines are returned because serve_volume sends them on as a volume's last
// words.
std::vector<std::string> prefixed(const std::string& thread_name, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::lock_guard lock(common::PRINT_LOCK);
    for (const auto& line : lines) {
        out.push_back("[" + thread_name + "] " + line);
        common::print_line(out.back());
    }
    return out;
}

// The old paths of folders whose rename is half read, by file reference number.
using FolderRenames = common::TimedMap<std::uint64_t, std::string>;

// The paths folders had when their records were last read. A folder that is gone by the time
// its records are read no longer resolves; its records are named by where it was then, or by
// nothing, and never by where one of its files lies now.
using KnownFolders = common::LruMap<std::uint64_t, std::string>;

constexpr std::uint32_t SECURITY_CHANGE = 0x800;

// The records of one read, each with its folder's path and who may see it. Records of one
// folder come in runs, so a folder is resolved and checked once per read.
Batch gather(std::uint32_t id, std::span<const std::byte> data, journal::PathResolver& resolver,
             AccessCache& access, FolderRenames& renames, KnownFolders& known_folders) {
    Batch batch;
    batch.volume = id;
    batch.bytes.assign(reinterpret_cast<const char*>(data.data()) + 8, data.size() - 8);
    const double now = steady_now();
    struct Folder {
        int path = -1, chain = -1;
    };
    std::unordered_map<std::uint64_t, Folder> folders;
    batch.records.reserve(batch.bytes.size() / 80);
    const auto add_chain = [&batch](std::shared_ptr<const AccessChain> chain) {
        if (!chain) return -1;
        if (!batch.chains.empty() && batch.chains.back() == chain)
            return static_cast<int>(batch.chains.size() - 1);
        batch.chains.push_back(std::move(chain));
        return static_cast<int>(batch.chains.size() - 1);
    };
    const auto folder_path = [&](std::uint64_t folder_id) -> int {
        std::optional<std::string> path = resolver.resolve(folder_id);
        if (path) {
            known_folders.put(folder_id, *path);
        } else if (const std::string* known = known_folders.find(folder_id)) {
            path = *known;
        } else {
            return -1;
        }
        batch.paths.push_back(std::move(*path));
        return static_cast<int>(batch.paths.size() - 1);
    };
    for (std::size_t offset = 0; offset + proto::USN_RECORD_HEAD <= batch.bytes.size();) {
        std::uint32_t length;
        std::memcpy(&length, batch.bytes.data() + offset, 4);
        if (length < proto::USN_RECORD_HEAD || length > batch.bytes.size() - offset) break;
        Batch::Record r;
        r.offset = offset;
        r.length = length;
        offset += length;
        const auto ids = proto::record_ids(std::string_view(batch.bytes).substr(r.offset, length));
        r.file_ref = ids.file_ref;
        r.parent_ref = ids.parent_ref;
        std::memcpy(&r.reason, batch.bytes.data() + r.offset + 40, 4);
        if (r.reason & SECURITY_CHANGE) {
            // Judged again before the next record, and no business of any client.
            access.permissions_changed();
            folders.clear();
            continue;
        }
        auto [known, fresh] = folders.try_emplace(r.parent_ref);
        if (fresh) {
            known->second.path = folder_path(r.parent_ref);
            known->second.chain = add_chain(access.for_folder(r.parent_ref, now));
        }
        r.parent_path = known->second.path;
        r.folder = known->second.chain;
        std::uint32_t attributes;
        std::memcpy(&attributes, batch.bytes.data() + r.offset + 52, 4);
        constexpr std::uint32_t DIRECTORY = 0x10, NAMING = 0x100 | 0x1000 | 0x2000;
        // Only a folder's creation or rename needs its name; a file's record is not decoded here.
        if (r.parent_path >= 0 && (attributes & DIRECTORY) && (r.reason & NAMING)) {
            const auto [record, size] = journal::parse_usn_record(data, 8 + r.offset);
            namespace reason = journal::reason;
            if (record && record->is_directory &&
                record->has(reason::FILE_CREATE_FLAG | reason::RENAME_OLD_NAME_FLAG |
                            reason::RENAME_NEW_NAME_FLAG)) {
                std::string path = batch.paths[static_cast<std::size_t>(r.parent_path)];
                if (path.empty() || path.back() != '/') path.push_back('/');
                path += record->filename;
                std::string old_path;
                if (record->has(reason::RENAME_OLD_NAME_FLAG)) {
                    renames.put(r.file_ref, std::move(path), now);
                } else if (record->has(reason::FILE_CREATE_FLAG)) {
                    // A folder made and emptied within one read is named by this alone.
                    known_folders.put(r.file_ref, std::move(path));
                } else if (renames.take(r.file_ref, now, &old_path) && old_path != path) {
                    // A folder's rename rewrites the paths under it at once, so that neither the
                    // rest of this read nor later ones name its children by the old path.
                    resolver.folder_renamed(old_path, path, '/');
                    known_folders.change_each(
                        [&](std::string& p) { journal::rebase_path(p, old_path, path, '/'); });
                    known_folders.put(r.file_ref, path);
                    folders.clear();
                }
            }
        }
        batch.records.push_back(r);
    }
    return batch;
}

} // namespace

bool serve_volume(std::uint32_t id, const platform::Partition& volume, platform::JournalSystem& system,
                  Hub& hub, bool debug, std::stop_token stop, const std::function<void()>& opened) {
    const std::string thread_name = journal::current_thread_name();
    std::vector<std::string> last_words;
    bool announced = false;
    bool gone = false;
    struct Told {
        const std::function<void()>& opened;
        bool done = false;
        void now() {
            if (!done && opened) opened();
            done = true;
        }
        ~Told() { now(); }
    } told{opened};
    try {
        auto opening = system.open(volume.device);
        if (!opening.journal) {
            last_words = prefixed(thread_name, opening.messages);
        } else if (auto failure = opening.journal->query(); !failure.empty()) {
            last_words = prefixed(thread_name, failure);
        } else {
            auto* opener = dynamic_cast<platform::linux_journal::HandleOpener*>(opening.journal.get());
            if (!opener)
                throw std::runtime_error("the journal of " + volume.device + " cannot open its files");
            journal::PathResolver resolver(opening.journal->file_ids(), debug, thread_name);
            AccessCache access(*opener);
            FolderRenames renames{1024, 15.0};
            KnownFolders known_folders{16384};
            prefixed(thread_name, {"Journal OK"});
            announced = hub.post(proto::VolumeInfo{id, volume.device, volume.fs_type}, stop);
            told.now();
            std::unique_ptr<std::byte[]> buffer(new std::byte[journal::READ_BUFFER_SIZE]);
            const std::span<std::byte> whole(buffer.get(), journal::READ_BUFFER_SIZE);
            while (announced && !stop.stop_requested()) {
                auto result = opening.journal->read(whole, stop);
                if (result.status == platform::JournalRead::Status::Stopped) break;
                if (result.status == platform::JournalRead::Status::Retry) {
                    prefixed(thread_name, result.messages);
                    continue;
                }
                if (result.status == platform::JournalRead::Status::Refused ||
                    result.status == platform::JournalRead::Status::Gone) {
                    last_words = prefixed(thread_name, result.messages);
                    gone = result.status == platform::JournalRead::Status::Gone;
                    break;
                }
                if (result.bytes <= 8) continue;
                Batch batch = gather(id, whole.first(result.bytes), resolver, access, renames, known_folders);
                if (!batch.records.empty() && !hub.post(std::move(batch), stop)) break;
            }
        }
    } catch (const std::exception& e) {
        last_words = prefixed(thread_name, {std::string("КРИТИЧНА ПОМИЛКА: ") + e.what()});
    }
    prefixed(thread_name, {"Моніторинг завершено. Хендли закрито."});
    if (announced && !stop.stop_requested()) hub.post(proto::VolumeEnded{id, last_words}, stop);
    return gone;
}

} // namespace tessaly::journald
