#include "back_function/journal/classifier.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "back_function/common/date_format.hpp"
#include "platform/file_content.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::journal {

namespace {

constexpr std::uint32_t IMPORTANT_EVENTS = reason::FILE_CREATE_FLAG | reason::FILE_DELETE_FLAG |
                                           reason::RENAME_OLD_NAME_FLAG | reason::RENAME_NEW_NAME_FLAG;

constexpr std::string_view CREATED = "created", DELETED = "deleted";

} // namespace

std::string format_local_time(double unix_seconds) {
    if (!(std::fabs(unix_seconds) < 1e15)) return {}; // beyond any calendar, or not a number
    const auto local = platform::local_calendar(static_cast<std::int64_t>(std::floor(unix_seconds)));
    if (!local) return {};
    return common::format_date_time("%d-%m-%y %H:%M:%S", *local, common::DirectiveRules::Strict).text;
}

Classifier::Classifier(PathConventions conventions, Resolver& resolver, EventSink sink, Clock& clock,
                       std::string thread_name, bool debug)
    : conv_(std::move(conventions)), resolver_(resolver), sink_(std::move(sink)), clock_(clock),
      thread_name_(std::move(thread_name)), debug_(debug) {}

void Classifier::begin_buffer() {
    processed_in_this_batch.clear();
}

const std::string& Classifier::local_time(double exact_time) {
    // Bursts share their second, and the local-time conversion is the dearest step.
    const long long second = static_cast<long long>(std::floor(exact_time));
    if (second != cached_second_) {
        cached_second_ = second;
        cached_time_text_ = format_local_time(exact_time);
    }
    return cached_time_text_;
}

bool Classifier::classify(const UsnRecord& r) {
    // 1. Only creations, deletions and the two halves of renames matter.
    if ((r.reason & IMPORTANT_EVENTS) == 0) return true;

    // 2. The full path (full_path_of).
    const bool is_delete = r.has(reason::FILE_DELETE_FLAG);
    std::optional<std::string> resolved = full_path_of(r, is_delete);
    if (!resolved) return true;
    std::string full_path = std::move(*resolved);

    // Tessaly's own partial copies (a move to another volume, a backup, a file kept aside) are
    // hidden under a temporary name until whole, then renamed into place: the copy's own
    // records tell nothing, and its rename into place is the file's creation there (action_of).
    const bool is_old_name = r.has(reason::RENAME_OLD_NAME_FLAG) && !r.has(reason::RENAME_NEW_NAME_FLAG);
    if (std::string_view(r.filename).starts_with(platform::PARTIAL_COPY_PREFIX) && !is_old_name) return true;

    // Paths remembered under a renamed folder change with it at once, whatever the event gives.
    if (r.is_directory && (r.has(reason::RENAME_OLD_NAME_FLAG) || r.has(reason::RENAME_NEW_NAME_FLAG)))
        note_folder_rename(r, full_path);

    // 3. System paths give nothing, except the renames into and out of the recycle bin.
    lower_.assign(full_path);
    for (char& ch : lower_)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const std::string_view lower = lower_;
    // The recycle-bin markers are system fragments too, so a path without fragments is in no bin.
    const bool has_fragment = contains_system_fragment(lower, conv_);
    const bool in_bin = has_fragment && is_in_recycle_bin_lower(lower, conv_);
    const bool bin_rename =
        in_bin && (r.has(reason::RENAME_NEW_NAME_FLAG) || r.has(reason::RENAME_OLD_NAME_FLAG));
    if (!bin_rename && (has_fragment || has_system_ending(lower, conv_) || in_system_tree(full_path, conv_)))
        return true;

    // 4. Remember the path for a later deletion, whose folder may be gone by then.
    if (!is_delete)
        path_history.put(r.file_ref, full_path);
    else
        path_history.erase(r.file_ref);

    // 5. A muted top-level folder drops everything.
    const std::string folder = folder_of(full_path, conv_);
    const double now = clock_.wall();
    const std::string top = get_top_level_folder(folder, conv_);
    if (is_muted(storm_.muted_folders, top, now)) {
        count_muted(r, top, now);
        return true;
    }

    // 6. Times.
    const double exact_time = filetime_to_unix(r.timestamp);

    // 7. One event per file and buffer, except for renames: a first half gives no event by itself,
    // and dropping it would lose a second rename of the same file within one read.
    // A deletion after the file's other event of the same read still counts: a file made and
    // removed between two reads gives both rows.
    if (!r.has(reason::RENAME_NEW_NAME_FLAG) && !r.has(reason::RENAME_OLD_NAME_FLAG)) {
        const auto done = processed_in_this_batch.find(r.file_ref);
        if (done != processed_in_this_batch.end() && (!is_delete || done->second == DELETED)) return true;
    }

    // 8. The action.
    const double steady = clock_.steady();
    std::optional<Action> action = action_of(r, std::move(full_path), is_delete, in_bin, exact_time, steady);
    if (!action) return true;

    // 9. The storm check, then out.
    // The folder is a prefix of the path: without a fragment in the path only its ending is left to test.
    const std::string_view folder_lower = lower.substr(0, folder.size());
    const bool folder_is_system =
        (has_fragment ? is_system_lower(folder_lower, conv_) : has_system_ending(folder_lower, conv_)) ||
        in_system_tree(folder, conv_);
    if (check_for_storm(folder, top, now, storm_.folder_event_timestamps, storm_.muted_folders, thread_name_,
                        debug_, conv_, folder_is_system)) {
        start_mute_count(top, now, r.file_ref);
        return true;
    }
    JournalEvent event;
    event.timestamp = local_time(exact_time);
    event.action_type = std::string(action->action);
    event.src_path = std::move(action->src_path);
    event.dest_path = std::move(action->dest_path);
    event.exact_time = exact_time;
    event.file_id = r.file_ref;
    if (!sink_(std::move(event))) return false;
    processed_in_this_batch[r.file_ref] = action->action;
    recently_processed_cache.put(r.file_ref, action->action, steady);
    return true;
}

// Through the folder, else the remembered path of a deleted or renamed file, else (for a
// creation) where the file is now. The place a file is renamed from is never taken from where it
// lies now, which is the other half's place.
std::optional<std::string> Classifier::full_path_of(const UsnRecord& r, bool is_delete) {
    const bool is_old_name = r.has(reason::RENAME_OLD_NAME_FLAG) && !r.has(reason::RENAME_NEW_NAME_FLAG);
    if (auto parent = resolver_.resolve(r.parent_ref)) return join_path(*parent, r.filename, conv_);
    if (const std::string* known = is_delete || is_old_name ? path_history.find(r.file_ref) : nullptr)
        return *known;
    if (is_old_name) return std::nullopt;
    return resolver_.resolve(r.file_ref);
}

// What the record did to the file at `full_path`; none when it gives no event (the first half of
// a rename, a repeat of the file's last event, a rename to itself or within the recycle bin).
std::optional<Classifier::Action> Classifier::action_of(const UsnRecord& r, std::string full_path,
                                                        bool is_delete, bool in_bin, double exact_time,
                                                        double steady) {
    Action out;
    if (is_delete) {
        const std::string_view* last = recently_processed_cache.find(r.file_ref, steady);
        if (last && *last == DELETED) return std::nullopt;
        out.action = DELETED;
        out.src_path = std::move(full_path);
        rename_cache.erase(r.file_ref);
    } else if (r.has(reason::RENAME_OLD_NAME_FLAG)) {
        rename_cache.put(r.file_ref, RenameEntry{std::move(full_path), exact_time}, steady);
        return std::nullopt;
    } else if (r.has(reason::RENAME_NEW_NAME_FLAG)) {
        RenameEntry old;
        if (!rename_cache.take(r.file_ref, steady, &old)) return std::nullopt;
        // A rename from a path to itself tells nothing true: the first half was named by where
        // the file is now, and its creation there, if any, has been told already.
        if (old.old_path == full_path) return std::nullopt;
        // A rename within the recycle bin is its own bookkeeping (a trash info file put in place).
        if (in_bin && is_in_recycle_bin(old.old_path, conv_)) return std::nullopt;
        const std::size_t old_name_at = old.old_path.find_last_of(conv_.separator) + 1;
        if (std::string_view(old.old_path).substr(old_name_at).starts_with(platform::PARTIAL_COPY_PREFIX)) {
            // A partial copy put in place: the file appears here (in the bin, nothing is told).
            if (in_bin) return std::nullopt;
            out.action = CREATED;
            out.src_path = std::move(full_path);
            return out;
        }
        out.action = in_bin
                         ? DELETED
                         : std::string_view(determine_action_type(old.old_path, full_path, conv_) == "renamed"
                                                ? "renamed"
                                                : "moved");
        out.src_path = std::move(old.old_path);
        out.dest_path = std::move(full_path);
    } else {
        const std::string_view* last = recently_processed_cache.find(r.file_ref, steady);
        if (last && *last == CREATED) return std::nullopt;
        out.action = CREATED;
        out.src_path = std::move(full_path);
    }
    return out;
}

void Classifier::note_folder_rename(const UsnRecord& r, const std::string& full_path) {
    const double steady = clock_.steady();
    if (r.has(reason::RENAME_OLD_NAME_FLAG)) {
        folder_old_paths.put(r.file_ref, full_path, steady);
        return;
    }
    std::string old_path;
    if (!folder_old_paths.take(r.file_ref, steady, &old_path) || old_path == full_path) return;
    resolver_.folder_renamed(old_path, full_path, conv_.separator);
    const char sep = conv_.separator;
    path_history.change_each([&](std::string& p) { rebase_path(p, old_path, full_path, sep); });
    // Pending first halves of renames below the folder; the folder's own is this rename's.
    rename_cache.change_each([&](RenameEntry& e) {
        if (e.old_path.size() > old_path.size()) rebase_path(e.old_path, old_path, full_path, sep);
    });
}

void Classifier::start_mute_count(const std::string& top, double now, std::uint64_t file_ref) {
    const auto observer = observer_ ? observer_ : event_buffer().observer();
    if (!observer) return;
    auto tally = std::make_shared<MuteTally>();
    tally->folder = top;
    tally->started = now;
    tally->ends = now + MUTE_DURATION;
    tally->dropped = 1; // the event that completed the storm
    storm_.mute_counts.put(top, MuteCount{tally, file_ref}, now);
    observer->folder_muted(std::move(tally));
}

void Classifier::count_muted(const UsnRecord& r, const std::string& top, double now) {
    // The first half of a rename is no change of its own.
    if (r.has(reason::RENAME_OLD_NAME_FLAG)) return;
    MuteCount* count = storm_.mute_counts.find(top, now);
    if (!count || count->last_file == r.file_ref) return;
    count->last_file = r.file_ref;
    count->tally->dropped.fetch_add(1, std::memory_order_relaxed);
}

std::optional<std::uint64_t> Classifier::process_read_buffer(std::span<const std::byte> data) {
    if (data.size() <= 8) return std::nullopt;
    std::uint64_t next_usn;
    std::memcpy(&next_usn, data.data(), sizeof next_usn);
    begin_buffer();
    std::size_t offset = 8;
    while (offset < data.size()) {
        auto [record, length] = parse_usn_record(data, offset);
        if (!record) break;
        offset += length;
        if (!classify(*record)) break;
    }
    return next_usn;
}

} // namespace tessaly::journal
