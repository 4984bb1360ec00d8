#include "back_function/vips/backup.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

#include "back_function/common/console.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"
#include "back_function/vips/sha256.hpp"
#include "back_function/vips/version_index.hpp"
#include "platform/file_content.hpp"
#include "platform/file_io.hpp"
#include "platform/local_calendar.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::vips {
namespace fs = std::filesystem;
using config::Json;

std::tm system_local_now() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::tm local{};
    if (const auto c = platform::local_calendar(now.time_since_epoch().count())) {
        local.tm_year = c->year - 1900;
        local.tm_mon = c->month - 1;
        local.tm_mday = c->day;
        local.tm_hour = c->hour;
        local.tm_min = c->minute;
        local.tm_sec = c->second;
        local.tm_wday = c->weekday;
        local.tm_yday = c->year_day;
    }
    return local;
}

namespace {


// The reason shown in an error event: the platform's text for the failure.
std::string reason_of(const std::exception& e) {
    if (const auto* se = dynamic_cast<const std::system_error*>(&e)) return se->code().message();
    return e.what();
}

class Abandoned {}; // a stop came while a file was under way

// Reads the store; absence and damage both give an empty map (the damaged file is kept aside at
// the write), but a store that exists and cannot be read ends the call, so that its digests are
// not overwritten by a fresh store.
Json read_store(config::SettingsFile& store) {
    Json value = store.read_or(Json::object());
    if (store.damaged() && !store.invalid_json() && !store.wrong_shape()) throw BackupError("cannot read the hash store: " + store.error());
    return value;
}

// Gives a checked copy the name `name`, or "{base}_1{ext}", "{base}_2{ext}", ... when that name is
// taken, so that an earlier backup is never replaced. Returns the copy's path.
fs::path commit_to_free_name(platform::PartialCopy& copy, const fs::path& folder, const std::string& name) {
    const auto [base, ext] = common::split_name(name);
    for (int counter = 0;; ++counter) {
        const std::string candidate = counter == 0 ? name : base + "_" + std::to_string(counter) + ext;
        const fs::path target = folder / common::to_path(candidate);
        const auto ec = copy.commit(target);
        if (!ec) return target;
        if (ec != std::errc::file_exists) throw std::system_error(ec, "cannot name the copy");
    }
}

// An earlier copy in `folder` that still holds `digest` as recorded, to be linked instead of
// storing the same content again.
std::optional<fs::path> stored_content(const VersionIndex& index, const fs::path& folder, const std::string& digest) {
    for (const auto& [path, entry] : index.entries()) {
        // A copy kept before a restore may go back to being the user's file by an undo: never linked.
        if (entry.digest != digest || entry.damaged || entry.cause == "before restore") continue;
        const fs::path earlier = common::to_path(path);
        if (earlier.parent_path() != (folder / "x").parent_path()) continue;
        const auto now = status_of(earlier);
        if (now && index.current(path, *now)) return earlier;
    }
    return std::nullopt;
}

// Links `earlier` under the free form of `name`; absent where the volume cannot (no hard links,
// another volume, too many links), and the caller stores the copy itself.
std::optional<fs::path> link_to_free_name(const fs::path& earlier, const fs::path& folder, const std::string& name) {
    const auto [base, ext] = common::split_name(name);
    for (int counter = 0; counter < 10000; ++counter) {
        const std::string candidate = counter == 0 ? name : base + "_" + std::to_string(counter) + ext;
        const fs::path target = folder / common::to_path(candidate);
        std::error_code ec;
        fs::create_hard_link(earlier, target, ec);
        if (!ec) return target;
        if (ec != std::errc::file_exists) return std::nullopt;
    }
    return std::nullopt;
}

// Earlier versions wrote the copy under way as ".vips-part-<number>" and left it behind when the
// program was ended in the middle; nothing writes that name any more, so any such file is a leftover.
void remove_old_partial_copies_once(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<fs::path> cleaned;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert(folder).second) return;
    }
    constexpr std::string_view prefix = ".vips-part-";
    std::error_code ec;
    int removed = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = common::to_utf8(entry.path().filename());
        const std::string_view number = std::string_view(name).substr(std::min(name.size(), prefix.size()));
        if (!name.starts_with(prefix) || number.empty() || number.size() > 20 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code entry_ec;
        if (entry.is_regular_file(entry_ec) && !entry.is_symlink(entry_ec) && fs::remove(entry.path(), entry_ec))
            ++removed;
    }
    if (removed > 0)
        common::print_line("Removed " + std::to_string(removed) + " unfinished cop" + (removed == 1 ? "y" : "ies") +
                           " left in " + common::to_utf8(folder));
}

void check(const platform::ContentRun& run) {
    if (run.error == std::errc::operation_canceled) throw Abandoned{};
    if (run.error) throw std::runtime_error(vips::content_failure(run));
}

// Makes the backup folder when it is missing; refuses one that may not be written to.
void ensure_backup_folder(const std::string& backup_directory, const fs::path& folder) {
    std::error_code ec;
    if (backup_directory.empty()) throw BackupError("cannot create the backup folder: no folder given");
    if (const auto why = platform::acting_path_refusal(folder))
        throw BackupError("the backup folder " + backup_directory + " is " + *why);
    if (fs::exists(folder, ec)) return;
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw BackupError("cannot create the backup folder " + backup_directory + ": " + ec.message());
    fs::create_directories(folder, ec);
    if (ec) throw BackupError("cannot create the backup folder " + backup_directory + ": " + ec.message());
    common::print_line("Створено папку для резервних копій: " + backup_directory);
}

// What one pass over the watched files shares.
struct BackupPass {
    const fs::path& folder;
    const Json& previous; // the digests as the store held them
    Json& working;        // the digests to store at the end
    VersionIndex& index;
    const BackupOptions& options;
    std::vector<std::string>& events;

    void record(std::string text) {
        common::print_line(text);
        events.push_back(std::move(text));
    }
};

// One watched file of a pass.
struct WatchedFile {
    const std::string& file_path;
    fs::path path;
    std::string file_name;
    std::optional<std::string> known_digest; // the digest of its last backup
};

void note_unchanged(BackupPass& pass, const WatchedFile& file, const platform::ContentRun& run) {
    common::print_line("Змін у файлі '" + file.file_name + "' не виявлено.");
    if (pass.options.seen && run.after) (*pass.options.seen)[file.file_path] = *run.after;
}

void note_moved(const WatchedFile& file) {
    common::print_line("'" + file.file_path + "' changed while it was read; it is checked again at the next pass.");
}

// Whether the file is there; a status that cannot be read is a failure of the file.
bool file_present(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw std::system_error(ec);
    return fs::exists(status);
}

// A file never backed up before is copied anyway, and one whose status moved since the loop last
// saw it has most likely changed: either is hashed while it is copied, in one reading.
bool likely_changed(const BackupPass& pass, const WatchedFile& file) {
    if (!file.known_digest) return true;
    const auto* seen = pass.options.seen;
    if (!seen || !seen->contains(file.file_path)) return false;
    const auto now_seen = platform::file_signature(file.path);
    return now_seen && !(seen->at(file.file_path) == *now_seen);
}

// Hashes a file that has likely not changed; its new digest when it has, absent when it has not
// or moved while it was read (both told).
std::optional<std::string> changed_digest(BackupPass& pass, const WatchedFile& file) {
    Sha256 hash;
    const auto run = platform::read_content(file.path, hash, pass.options.stop);
    check(run);
    const std::string digest = hash.hex();
    if (run.torn()) {
        note_moved(file);
        return std::nullopt;
    }
    if (file.known_digest == digest) {
        note_unchanged(pass, file, run);
        return std::nullopt;
    }
    return digest;
}

// Keeps a checked copy of `digest` under the file's timestamped name, recorded in the index.
void store_version(BackupPass& pass, const WatchedFile& file, platform::PartialCopy& copy, const std::string& digest) {
    const std::tm now = pass.options.local_now ? pass.options.local_now() : system_local_now();
    const std::string name = backup_name(file.file_name, now);
    // Each content is stored once: a copy equal to an earlier one becomes a link to it.
    std::optional<fs::path> linked;
    if (const auto earlier = stored_content(pass.index, pass.folder, digest))
        linked = link_to_free_name(*earlier, pass.folder, name);
    const fs::path destination = linked ? *linked : commit_to_free_name(copy, pass.folder, name);
    if (auto entry = status_of(destination)) {
        entry->digest = digest;
        entry->cause = file.known_digest ? "changed" : "first";
        pass.index.put(common::to_utf8(destination), std::move(*entry));
    }
    pass.record("Знайдено зміни у '" + file.file_path + "'. Створено копію: '" + common::to_utf8(destination) + "'");
    pass.working[file.file_path] = digest;
    if (pass.options.seen && copy.run.after) (*pass.options.seen)[file.file_path] = *copy.run.after;
}

// Backs up one watched file when its content changed. Otherwise it is hashed first, and only a
// changed one is copied, the copy checked against the digest that called for it.
void back_up_file(BackupPass& pass, const std::string& file_path) {
    const fs::path path = common::to_path(file_path);
    if (const auto why = platform::acting_path_refusal(path)) throw std::runtime_error(*why);
    if (!file_present(path)) {
        pass.record("ПОПЕРЕДЖЕННЯ: Файл не знайдено, пропущено: " + file_path);
        return;
    }
    const auto known = pass.previous.find(file_path);
    WatchedFile file{file_path, path, common::to_utf8(path.filename()),
                     known != pass.previous.end() && known->is_string() ? std::optional(known->get<std::string>())
                                                                         : std::nullopt};
    std::optional<std::string> expected;
    if (!likely_changed(pass, file)) {
        expected = changed_digest(pass, file);
        if (!expected) return;
    }
    Sha256 hash;
    platform::PartialCopy copy = platform::copy_content(path, pass.folder, hash, pass.options.stop);
    check(copy.run);
    const std::string digest = hash.hex();
    // A copy of bytes that moved under it is of no version that ever existed: it is dropped.
    if (copy.run.torn() || (expected && digest != *expected)) {
        note_moved(file);
        return;
    }
    if (!expected && file.known_digest == digest) {
        note_unchanged(pass, file, copy.run);
        return;
    }
    store_version(pass, file, copy, digest);
}

} // namespace

std::string format_timestamp(const std::tm& local) {
    char text[32];
    const auto size = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, size);
}

std::string backup_name(std::string_view file_name, const std::tm& local) {
    const auto [base, ext] = common::split_name(file_name);
    return base + "_" + format_timestamp(local) + ext;
}

std::vector<std::string> create_backup_on_change(const std::vector<std::string>& files_to_watch,
                                                 const std::string& backup_directory,
                                                 const std::string& hash_storage_file,
                                                 const BackupOptions& options) {
    const fs::path folder = common::to_path(backup_directory);
    ensure_backup_folder(backup_directory, folder);

    config::SettingsFile store(hash_storage_file);
    const Json previous = read_store(store);
    common::remove_partial_copies_once(folder);
    remove_old_partial_copies_once(folder);
    Json working = previous;
    VersionIndex index(index_beside(hash_storage_file));
    std::vector<std::string> events;
    BackupPass pass{folder, previous, working, index, options, events};
    for (const std::string& file_path : files_to_watch) {
        if (options.stop.stop_requested()) break;
        try {
            back_up_file(pass, file_path);
        } catch (const Abandoned&) {
            break;
        } catch (const std::exception& e) {
            pass.record("ПОМИЛКА: Не вдалося обробити файл '" + file_path + "'. Причина: " + reason_of(e));
        }
    }

    if (std::string why; !index.save(&why)) common::print_line("The index of backup copies was not written: " + why);
    if (const auto saved = store.save(working, 4, true); !saved)
        throw BackupError("cannot write the hash store " + hash_storage_file + ": " + saved.error.message());
    return events;
}

} // namespace tessaly::vips
