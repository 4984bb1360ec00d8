/*
 * Puts an earlier version of a tracked file back in its place, in two stages. The first stage
 * finds the version by its label, checks links, digests and file kinds, and works out the steps; a
 * dry run ends there. The second stage copies the version beside the file, moves the current file
 * out of the way, and then gives the copy the file's name, reporting each move to the run
 * recorder. A refusal on the way comes back as a result with a message, and exceptions are turned
 * into one at the outermost call.
 */
#include "back_function/vips/restore.hpp"

#include <filesystem>

#include "back_function/common/file_name.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/vips/backup.hpp"
#include "back_function/vips/sha256.hpp"
#include "back_function/vips/versions.hpp"
#include "platform/file_content.hpp"
#include "platform/file_identity.hpp"
#include "platform/recycle_bin.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::vips {
namespace fs = std::filesystem;

namespace {

// The result is built anew, so `ok` and `changed` stay false, no run id is given, and steps
// already gathered by the caller are dropped.
RestoreResult refused(std::string why) {
    RestoreResult r;
    r.message = std::move(why);
    return r;
}

// Turns an exception from hashing into an empty result with its text in `error`, so that the
// caller can say which file could not be read.
std::optional<std::string> digest_of(const fs::path& path, std::string& error) {
    try {
        return sha256_file(path);
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

// A name in `folder` that nothing holds now: `name`, else its "_1", "_2", ... forms.
fs::path free_name(const fs::path& folder, const std::string& name) {
    // The counter goes between base and extension: with base "a" and extension ".txt" the tries
    // are a.txt, a_1.txt, a_2.txt. The link itself is looked at, not its target, so a dangling
    // link also counts as a taken name.
    const auto [base, ext] = common::split_name(name);
    for (int counter = 0;; ++counter) {
        const fs::path candidate =
            folder / common::to_path(counter == 0 ? name : base + "_" + std::to_string(counter) + ext);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

// Serves one restore. It keeps references to the record, the options and the recycle bin, so these
// must outlive it; `run` decides and `restore` acts.
class Restorer {
public:
    Restorer(const std::string& file, const config::Json& record, const RestoreOptions& options)
        : file_(file), path_(common::to_path(file)), record_(record), options_(options),
          index_(index_beside(options.hash_store)),
          bin_(options.recycle_bin ? *options.recycle_bin : platform::system_recycle_bin()) {}

    RestoreResult run(const std::string& label) {
        const VersionList list = list_versions(file_, record_, index_);
        if (!list.error.empty()) return refused(list.error);
        // `chosen` points into `list`, so `list` has to stay alive until `restore` has returned.
        const Version* chosen = nullptr;
        for (const auto& v : list.versions)
            if (v.name.label() == label) chosen = &v;
        if (!chosen)
            return refused("there is no version " + label + " of " + file_ + " in '" + list.folder + "'");

        // As root, neither the file nor the version may be reached through another user's link.
        for (const fs::path& p : {path_, common::to_path(chosen->path)})
            if (const auto why = platform::acting_path_refusal(p))
                return refused(common::to_utf8(p) + " is " + *why);
        std::string error;
        // Hashed now rather than taken from the index, because this digest is what the copy is
        // compared with later. A version without a recorded digest skips the comparison below and
        // is refused only if it is marked damaged or cannot be read.
        const auto chosen_now = digest_of(common::to_path(chosen->path), error);
        if (!chosen_now) return refused("cannot read version " + label + ": " + error);
        if (chosen->damaged || (!chosen->digest.empty() && *chosen_now != chosen->digest))
            return refused("version " + label +
                           " is damaged: its content no longer matches the digest recorded for it");

        // A missing file is accepted: `current` stays empty, nothing has to be kept, and the
        // version is simply put in place. Anything that exists but is not a regular file, such as
        // a folder, is refused.
        const auto kind = platform::file_kind(path_);
        std::optional<std::string> current;
        if (kind == platform::FileKind::regular) {
            current = digest_of(path_, error);
            if (!current) return refused("cannot read " + file_ + ": " + error);
            current_digest_ = *current;
            // Equal content ends the call with `ok` true and `changed` false, so no new version
            // and no recorded run come from restoring what is already there.
            if (*current == *chosen_now) {
                RestoreResult r;
                r.ok = true;
                r.message = file_ + " holds version " + label + " already; nothing to do";
                return r;
            }
        } else if (kind != platform::FileKind::none) {
            return refused(file_ + " is " + std::string(platform::describe(kind)) +
                           "; only a regular file is replaced");
        }

        // A damaged version does not count as holding the current content, even when its recorded
        // digest matches, since the content could not be got back from it.
        bool kept_already = false;
        for (const auto& v : list.versions)
            if (current && v.digest == *current && !v.damaged) kept_already = true;
        const fs::path folder = common::to_path(list.folder);
        const std::tm now = options_.local_now ? options_.local_now() : system_local_now();
        const fs::path keep_as = free_name(folder, backup_name(common::to_utf8(path_.filename()), now));

        RestoreResult result;
        if (current)
            result.steps.push_back(
                kept_already
                    ? "the current " + file_ + " goes to " + std::string(platform::recycle_bin_words().in_text) + " (a version holds its content)"
                    : "the current " + file_ + " is kept as version '" + common::to_utf8(keep_as) + "'");
        result.steps.push_back("version " + label + " ('" + chosen->path + "') is copied into its place");
        // The dry run leaves after all the checks above, so it gives the same refusals as a real
        // run up to this point, and before the copy is made or a run is opened.
        if (options_.dry_run) {
            result.ok = true;
            result.message = "would restore version " + label + " of " + file_;
            return result;
        }
        return restore(*chosen, *chosen_now, label, current.has_value(), kept_already, keep_as,
                       std::move(result));
    }

private:
    RestoreResult restore(const Version& chosen, const std::string& digest, const std::string& label,
                          bool current, bool kept_already, const fs::path& keep_as, RestoreResult result) {
        // The copy is made and checked beside the file first, so that the current file is
        // touched only once the version is known to be whole.
        Sha256 hash;
        // Copying into the file's own folder lets the last step be a rename within one folder. The
        // hash is fed during the copy, so it describes the bytes that were copied, not a later
        // reading.
        platform::PartialCopy copy =
            platform::copy_content(common::to_path(chosen.path), path_.parent_path(), hash);
        if (copy.run.error) return refused("cannot copy version " + label + ": " + content_failure(copy.run));
        // Compared with the digest taken in `run`, which catches a version that was altered
        // between the check and the copy.
        if (hash.hex() != digest || copy.run.torn())
            return refused("version " + label + " changed while it was copied; nothing was replaced");

        // Opened only after the copy has proved whole, so a failed copy leaves no run behind. From
        // here on each return path finishes the recorder.
        runs::RunRecorder recorder(options_.runs, "vips",
                                   config::Json{{"action", "restore"}, {"file", file_}, {"version", label}});
        // Where the recycle bin put the current file; `put_back` needs it if the last step fails.
        std::optional<fs::path> in_bin;
        if (current) {
            // Read before the move, because afterwards the path no longer leads to this file.
            const auto identity = platform::read_file_identity(path_);
            if (kept_already) {
                const std::size_t seq = recorder.before(runs::OperationKind::Trash, file_, "", identity);
                fs::path place;
                if (const auto ec = bin_.move_to_recycle_bin(path_, place)) {
                    recorder.failed(seq, ec.message());
                    recorder.finish(runs::RunState::Stopped);
                    return refused("cannot move " + file_ + " to " + std::string(platform::recycle_bin_words().in_text) + ": " + ec.message() +
                                   "; nothing was replaced");
                }
                recorder.done(seq, common::to_utf8(place));
                in_bin = place;
            } else {
                const std::string target = common::to_utf8(keep_as);
                const auto ec = runs::record_operation(&recorder, runs::OperationKind::Move, file_, target,
                                                       [&] { return common::move_file(path_, keep_as); });
                if (ec) {
                    recorder.finish(runs::RunState::Stopped);
                    return refused("cannot keep the current " + file_ + " as a version: " + ec.message() +
                                   "; nothing was replaced");
                }
                // The moved file is entered in the index with the digest `run` already computed,
                // so it need not be hashed again. Without a status the entry is skipped and the
                // restore goes on.
                if (auto entry = status_of(keep_as)) {
                    entry->digest = current_digest_;
                    entry->cause = "before restore";
                    index_.put(target, std::move(*entry));
                    index_.save();
                }
            }
        }

        // The hidden name is noted before the commit, which gives the copy the file's name.
        const std::string partial = common::to_utf8(copy.path());
        const std::size_t seq = recorder.before(runs::OperationKind::Restore, partial, file_,
                                                platform::read_file_identity(copy.path()));
        // The path is free by now: the current file was moved away above, or there was none.
        if (const auto ec = copy.commit(path_)) {
            recorder.failed(seq, ec.message());
            put_back(keep_as, in_bin, current, kept_already);
            recorder.finish(runs::RunState::Stopped);
            return refused("cannot put version " + label + " in place: " + ec.message() +
                           "; the file was put back");
        }
        // The identity is read again at the final path, so that the record describes the file as
        // it now stands there.
        recorder.done(seq, std::nullopt, platform::read_file_identity(path_));
        recorder.finish();

        result.ok = result.changed = true;
        result.run_id = recorder.run_id();
        result.message = "restored version " + label + " of " + file_;
        result.history_event = "Restored version " + label + " ('" + chosen.path + "')";
        return result;
    }

    // The version could not take the file's place: the file goes back where it was.
    void put_back(const fs::path& keep_as, const std::optional<fs::path>& in_bin, bool current,
                  bool kept_already) {
        // With no file there at the start, there is nothing to return.
        if (!current) return;
        if (kept_already && in_bin) {
            // The bin is told to forget the item only once the rename has succeeded; until then
            // the item is still in the bin and its entry is needed.
            if (!platform::rename_no_replace(*in_bin, path_)) bin_.forget_restored(*in_bin);
        } else if (!kept_already) {
            (void)common::move_file(keep_as, path_);
        }
    }

    const std::string file_;
    const fs::path path_;
    const config::Json& record_;
    const RestoreOptions& options_;
    VersionIndex index_;
    platform::RecycleBin& bin_;
    // Set by `run` when a regular file is in place and used by `restore` for the index entry;
    // empty otherwise.
    std::string current_digest_;
};

} // namespace

RestoreResult restore_version(const std::string& file, const config::Json& record, const std::string& version,
                              const RestoreOptions& options) {
    // The constructor is inside the try as well, so a failure while the index is being opened also
    // becomes a refused result.
    try {
        return Restorer(file, record, options).run(version);
    } catch (const std::exception& e) {
        return refused(std::string("the restore failed: ") + e.what());
    }
}

} // namespace tessaly::vips
