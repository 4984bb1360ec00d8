/*
 * Carries out the automation's work on a single file: moving or copying it into a folder, putting
 * it into the recycle bin, renaming it by a template, and reading its dates. Each action reports
 * an ActionOutcome, and the folder and rename actions turn exceptions from their main work into
 * Failed. Names are chosen in two steps: a search proposes a free one, then an operation that
 * refuses to replace settles it, and a refusal sends the loop on. When a recorder is given,
 * changes on disk are recorded through it. Repeated errors are logged under a tag plus the file's
 * path, and a later success forgets that key.
 */
#include "back_function/automation/actions.hpp"

#include <filesystem>
#include <vector>

#include "back_function/automation/log.hpp"
#include "back_function/automation/name_template.hpp"
#include "back_function/automation/pass_rules.hpp"
#include "back_function/common/date_format.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_io.hpp"
#include "platform/file_times.hpp"
#include "platform/local_calendar.hpp"
#include "platform/recycle_bin.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::automation {
namespace fs = std::filesystem;
using config::Json;

namespace {

// Another worker or program may take a free name between the search and the move; the move
// then refuses (it never replaces), and the search goes on. This bounds that race, not the search.
constexpr int kMaxTakenRetries = 1000;

// The link itself is examined, not its target, so a broken link still counts as a taken name. A
// path whose status cannot be read counts as absent; the move or rename that follows refuses to
// replace, so it has the last word.
bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string failure_text(const std::error_code& ec, const fs::path& from, const fs::path& to) {
    return ec.message() + ": '" + common::to_utf8(from) + "' -> '" + common::to_utf8(to) + "'";
}

platform::RecycleBin& bin_or_system(platform::RecycleBin* bin) {
    return bin ? *bin : platform::system_recycle_bin();
}

// Into the recycle bin, recorded with the place the bin gives it.
std::error_code trash_recorded(const fs::path& path, runs::RunRecorder* recorder, platform::RecycleBin* bin) {
    const std::string text = common::to_utf8(path);
    // The identity has to be read before the move, since afterwards `path` no longer names the
    // file. The 0 stands in when there is no recorder and is not used then.
    const std::size_t seq =
        recorder ? recorder->before(runs::OperationKind::Trash, text, {}, platform::read_file_identity(path))
                 : 0;
    fs::path in_bin;
    const std::error_code ec = bin_or_system(bin).move_to_recycle_bin(path, in_bin);
    // A bin that succeeds without telling the place still counts as done, recorded with an empty
    // text.
    if (recorder) {
        if (ec)
            recorder->failed(seq, ec.message());
        else
            recorder->done(seq, in_bin.empty() ? std::string() : common::to_utf8(in_bin));
    }
    return ec;
}

} // namespace

// Each time has its own error code, because a successful second call would clear the error of the
// first. The comparison is strict: two files with equal times give false, so KeepNewer leaves the
// one already there.
bool modified_later(const fs::path& arriving, const fs::path& there) {
    std::error_code a_ec, b_ec;
    const auto a = fs::last_write_time(arriving, a_ec);
    const auto b = fs::last_write_time(there, b_ec);
    return !a_ec && !b_ec && a > b;
}

ActionOutcome move_to_trash(const std::string& file_path, runs::RunRecorder* recorder,
                            platform::RecycleBin* bin) {
    const fs::path path = common::to_path(file_path);
    // Checked before anything is recorded or touched, so a refused path leaves no trace in the
    // run.
    if (const auto why = platform::acting_path_refusal(path)) return {ActionOutcome::Kind::Failed, *why};
    // The key given to log_error_once must be spelled exactly as in forget_error below, or a
    // success would not clear the remembered failure.
    if (const auto ec = trash_recorded(path, recorder, bin)) {
        log_error_once("[Trash] " + file_path, "[Trash] ERROR: " + ec.message() + ": " + file_path);
        return {ActionOutcome::Kind::Failed, ec.message()};
    }
    forget_error("[Trash] " + file_path);
    if (log_enabled(Level::Info)) log_info("[Trash] " + file_path);
    return {ActionOutcome::Kind::Done, "put into " + std::string(platform::recycle_bin_words().in_text)};
}

CalendarTime local_time(std::chrono::system_clock::time_point when) {
    // Rounded down rather than toward zero, which matters before 1970: half a second before the
    // epoch is second -1, not 0. A time the platform cannot convert becomes 1 January 1970.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when).time_since_epoch().count();
    return platform::local_calendar(seconds).value_or(platform::calendar_date(1970, 1, 1));
}

std::optional<CalendarTime> read_file_date(const std::string& file_path, bool use_modification_time,
                                           std::string& error) {
    std::error_code ec;
    const fs::path p = common::to_path(file_path);
    const auto when = use_modification_time ? platform::file_modification_time(p, &ec)
                                            : platform::file_creation_time(p, &ec);
    if (!when) {
        error = ec.message();
        return std::nullopt;
    }
    return local_time(*when);
}

CalendarTime get_file_date(const std::string& file_path, bool use_modification_time) {
    std::string error;
    if (auto date = read_file_date(file_path, use_modification_time, error)) return *date;
    log_error("Error getting date for " + file_path + ": " + error);
    return local_time(std::chrono::system_clock::now());
}

// Settles the destination folder first, then the clash setting for the file's own name, then tries
// numbered names until one operation goes through. Problems found on the way are thrown as
// exceptions and become one logged Failed outcome at the end.
ActionOutcome move_to_folder(const std::string& file_path, const Json& destination_folder,
                             runs::RunRecorder* recorder, const PlaceOptions& place) {
    const std::string tag = place.copy ? "[Copy] " : "[Move] ";
    // An unset destination is no error: null or "" gives Unchanged and no log line. A value of
    // another type, such as the number 5, throws below and gives Failed.
    if (destination_folder.is_null() ||
        (destination_folder.is_string() && destination_folder.get_ref<const std::string&>().empty()))
        return {ActionOutcome::Kind::Unchanged, "no destination folder is set"};
    try {
        if (!destination_folder.is_string()) throw std::runtime_error("the destination is not a folder path");
        const std::string& destination = destination_folder.get_ref<const std::string&>();
        const fs::path dest = common::to_path(destination);
        if (const auto why = platform::acting_path_refusal(dest)) return {ActionOutcome::Kind::Failed, *why};
        std::error_code ec;
        if (!fs::exists(dest, ec)) {
            if (recorder) {
                // Each level made is recorded, so that an undo takes away the folders it left empty.
                std::vector<fs::path> missing;
                // Walks upward collecting the missing levels, deepest first. For "D:/a/b/c" with
                // only "D:/a" present, `missing` holds c, then b; the reverse loop below makes b
                // before c, as create_directory makes just one level at a time.
                for (fs::path p = dest; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
                     p = p.parent_path()) {
                    missing.push_back(p);
                    // A root is its own parent, so without this break a destination on an absent
                    // drive would loop forever.
                    if (p.parent_path() == p) break;
                }
                for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
                    const std::string folder = common::to_utf8(*it);
                    const std::size_t seq =
                        recorder->before(runs::OperationKind::CreateFolder, folder, {}, std::nullopt);
                    // A false result alone is no failure: create_directory also returns false,
                    // with `ec` clear, when the folder has come into being since the search, for
                    // example through another worker.
                    if (!fs::create_directory(*it, ec) && ec) {
                        recorder->failed(seq, ec.message());
                        break;
                    }
                    recorder->done(seq, std::nullopt, platform::read_file_identity(*it));
                }
            }
            // Without a recorder this makes all the levels. With one it normally finds them made;
            // if the loop above stopped early, it tries again, and its error is the one reported.
            fs::create_directories(dest, ec);
            if (ec) throw fs::filesystem_error("cannot create the destination folder", dest, ec);
        }
        const fs::path source = common::to_path(file_path);
        const std::string name = common::to_utf8(source.filename());
        const auto [base, extension] = common::split_name(name);
        fs::path target = dest / source.filename();
        // The clash settings other than Number look only at the file's own name. If that name is
        // free here but taken a moment later, the loop below numbers it whatever the setting.
        if (place.clash != NameClash::Number && exists_no_follow(target)) {
            std::error_code same_ec;
            // Must come before any replacing: when the file already lies in the destination,
            // source and target are the same file, and the steps below would put the source itself
            // into the recycle bin.
            if (fs::equivalent(source, target, same_ec))
                return {ActionOutcome::Kind::Unchanged, "already there"};
            if (place.clash == NameClash::Skip)
                return {ActionOutcome::Kind::Unchanged,
                        "the name is taken in the destination; left in place"};
            if (place.clash == NameClash::KeepNewer && !modified_later(source, target))
                return {ActionOutcome::Kind::Unchanged,
                        "the destination holds a file as new or newer; left in place"};
            // The file there is replaced, never lost: it goes into the recycle bin first.
            if (const auto why = platform::acting_path_refusal(target))
                return {ActionOutcome::Kind::Failed, *why};
            // A failure here throws before the source is touched, so both files stay where they
            // are. After a success the name is free, and the loop below normally takes it at its
            // first try.
            if (const auto trash_ec = trash_recorded(target, recorder, place.bin))
                throw std::runtime_error("the file it would replace cannot go into " +
                                         std::string(platform::recycle_bin_words().in_text) + ": " +
                                         failure_text(trash_ec, target, target));
        }
        const auto kind = place.copy ? runs::OperationKind::Copy : runs::OperationKind::Move;
        int counter = 0, taken = 0;
        // With "report.pdf" and "report_1.pdf" taken, `counter` goes to 1, then 2, and the file
        // lands as "report_2.pdf". Each name is built from `base`, so numbers do not pile up as
        // "report_1_2". `counter` has no limit; `taken` counts only the names lost between the
        // look and the operation.
        for (;;) {
            if (!exists_no_follow(target)) {
                ec = runs::record_operation(recorder, kind, file_path, common::to_utf8(target), [&] {
                    return place.copy ? common::copy_file_keep_times(source, target)
                                      : common::move_file(source, target);
                });
                if (!ec) break;
                // Only file_exists is worth another name; other errors, such as a denied access,
                // end the action at once. The 1001st lost race ends it too.
                if (ec != std::errc::file_exists || ++taken > kMaxTakenRetries)
                    throw std::runtime_error(failure_text(ec, source, target));
            }
            ++counter;
            target = dest / common::to_path(numbered_move_name(base, counter, extension));
        }
        const std::string moved_to = common::to_utf8(target);
        forget_error(tag + file_path);
        if (log_enabled(Level::Info)) log_info(tag + "SUCCESS: " + file_path + " -> " + moved_to);
        return {ActionOutcome::Kind::Done, moved_to};
    } catch (const std::exception& e) {
        log_error_once(tag + file_path, tag + "ERROR: " + e.what());
        return {ActionOutcome::Kind::Failed, e.what()};
    }
}

bool move_file_action(const std::string& file_path, const Json& destination_folder) {
    // False covers Unchanged as well as Failed, so a caller cannot tell an unset destination from
    // an error here.
    return move_to_folder(file_path, destination_folder).kind == ActionOutcome::Kind::Done;
}

namespace {
// The Rename action numbers "name_(1).ext", where Move writes "name_1.ext".
const renaming::FreeNameNumbering kRenameNumbering{"_(", ")"};
} // namespace

std::optional<std::string> free_rename_name(const std::string& joined, const std::string& extension,
                                            const std::string& own_name,
                                            const std::function<bool(const std::string&)>& taken) {
    return renaming::FreeNameSearch(taken, kRenameNumbering).find(joined, extension, own_name);
}

renaming::FreeNameSearch rename_name_search(const fs::path& folder) {
    // The folder is captured by value because the returned search outlives this call and asks the
    // disk again later.
    return rename_name_search([folder](const std::string& candidate) {
        return exists_no_follow(folder / common::to_path(candidate));
    });
}

renaming::FreeNameSearch rename_name_search(renaming::FreeNameSearch::Exists taken) {
    return renaming::FreeNameSearch(std::move(taken), kRenameNumbering);
}

ActionOutcome rename_by_template(const std::string& file_path, const Json& template_rules,
                                 runs::RunRecorder* recorder, renaming::FreeNameSearch* names) {
    const fs::path source = common::to_path(file_path);
    // This return and the one for an empty template give the default outcome, Unchanged with an
    // empty detail; the later Unchanged returns carry the file's name.
    if (!exists_no_follow(source)) return {};
    const Json records = normalize_template(template_rules);
    if (records.empty()) return {};
    try {
        const std::string name = common::to_utf8(source.filename());
        std::optional<CalendarTime> created;
        // The creation time is read only when the template uses it. An unreadable one is logged
        // but does not stop the rename: the template is worked out with `created` absent.
        if (template_needs_date(records)) {
            std::string error;
            created = read_file_date(file_path, false, error);
            if (!created) log_error("Error getting date for " + file_path + ": " + error);
        }
        if (const auto refused = unsupported_directive(records); !refused.empty())
            log_warning("[Rename] " + name + ": " + common::unsupported_format_message(refused) +
                        "; it stays in the name as typed");
        const auto wanted =
            template_target(records, name, created, local_time(std::chrono::system_clock::now()));
        // Only Rename goes on to the disk. A name that already fits or comes out empty is
        // Unchanged, while one that would hide the file is Failed, so the caller gets the reason.
        switch (wanted.kind) {
        case TemplateTarget::Kind::AlreadyNamed:
            return {ActionOutcome::Kind::Unchanged, name};
        case TemplateTarget::Kind::NoName:
            // The name would be the extension alone, which hides the file and loses its extension.
            log_info("[Rename] SKIPPED: the template leaves no name for " + name);
            return {ActionOutcome::Kind::Unchanged, name};
        case TemplateTarget::Kind::Hidden: {
            const std::string reason = "the new name '" + wanted.name + "' would hide the file";
            log_warning("[Rename] REFUSED: " + name + ": " + reason);
            return {ActionOutcome::Kind::Failed, reason};
        }
        case TemplateTarget::Kind::Rename:
            break;
        }
        const fs::path folder = source.parent_path();
        // Declared outside the loop because `names` may point into it for all the tries.
        std::optional<renaming::FreeNameSearch> own_search;
        if (!names) names = &own_search.emplace(rename_name_search(folder));
        int races = 0;
        for (;;) {
            // Absent when the file's own name comes first: going on past it would move the file to
            // another number at every pass. After a race the refused name is looked at again, on disk.
            const auto free = names->find(wanted.joined, wanted.extension, name);
            if (!free) return {ActionOutcome::Kind::Unchanged, name};
            const fs::path target = folder / common::to_path(*free);
            const auto ec = runs::record_operation(
                recorder, runs::OperationKind::Rename, common::to_utf8(source), common::to_utf8(target),
                [&] { return platform::rename_no_replace(source, target); });
            if (!ec) {
                // Keeps a search shared by the whole pass in step with the folder: the old name is
                // given up and the new one is in use for the files that follow.
                names->renamed(name, *free);
                forget_error("[Rename] " + file_path);
                if (log_enabled(Level::Info)) log_info("[Rename] SUCCESS: " + name + " -> " + *free);
                return {ActionOutcome::Kind::Done, *free};
            }
            // Taken since the search by someone else: searched again, the name now counts as taken.
            if (ec != std::errc::file_exists || ++races > kMaxTakenRetries)
                throw std::runtime_error(failure_text(ec, source, target));
        }
    } catch (const std::exception& e) {
        // The same key as in forget_error above, so the next successful rename of this path clears
        // it.
        log_error_once("[Rename] " + file_path, std::string("[Rename] ERROR: ") + e.what());
        return {ActionOutcome::Kind::Failed, e.what()};
    }
}

void rename_file_with_template(const std::string& file_path, const Json& template_rules) {
    rename_by_template(file_path, template_rules);
}

} // namespace tessaly::automation
