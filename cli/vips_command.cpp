/*
 * Lists the stored versions of tracked files, puts one back, prunes them by the retention plan, or
 * reads them again to find damage. The entry function at the end answers help, then passes the
 * remaining words to one function per task, which checks them before it opens the settings. All
 * tasks reach the table of tracked files through a loaded monitor and work on copies of its
 * records. Changes to a file's history go back through one helper that loads the table afresh
 * first. Restoring and pruning also use the store of runs, so that undo can find them, but not in
 * a dry run.
 */
#include "cli/vips_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_lookup.hpp"
#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_report.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/runs_command.hpp"
#include "back_function/vips/monitor.hpp"
#include "back_function/vips/restore.hpp"
#include "back_function/vips/retention.hpp"
#include "back_function/vips/verify.hpp"
#include "back_function/vips/versions.hpp"

namespace tessaly::cli {
// Named, not anonymous: the unity build puts this file beside the other commands.
namespace vips_cli {
namespace fs = std::filesystem;
using config::Json;

constexpr std::string_view VIPS_USAGE = R"(Usage:
  tessaly-cli vips versions FILE [--json]
      Lists the versions of the tracked file FILE, oldest first: time stamp, size, SHA-256
      digest, which change made it and where the copy lies, then the space the copies take
      ("stored" counts a content kept under several names once).
  tessaly-cli vips restore FILE --version TIMESTAMP [--dry-run]
      Puts version TIMESTAMP (as "versions" prints it, 20250131_235959) of FILE back in its
      place. The current file is kept first: as a version of its own, or in the recycle bin
      when a version holds its content already. Recorded as a run: "tessaly-cli undo" takes
      it back. A version that no longer matches its digest is refused.
  tessaly-cli vips prune [--dry-run]
      Moves the versions that the retention plan does not keep into the recycle bin, for
      every tracked file whose plan is switched on, as one recorded run. With --dry-run it
      prints what each file's plan would remove, switched on or not, and changes nothing.
  tessaly-cli vips verify
      Reads every version of every tracked file again and reports each copy whose content
      no longer matches the digest recorded when it was made (bit rot, a truncated copy).
      A damaged copy is added to its file's history once. Exits 1 when any is found.

The VIP settings are vips_config.json in the working directory, else where the installed
Tessaly keeps them (~/.local/share/tessaly); the digests lie beside them.
Exit codes: 0 done, 1 the command failed or found damage, 2 a wrong argument.
)";

// The code is returned for use in a return statement; helpers that only want the message drop it.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "tessaly-cli vips: %s\n", message.c_str());
    return code;
}

// Wrong words give status 2 and the usage, while the callers of fail above pass 1 for work that
// could not be done.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "tessaly-cli vips: %s\n\n%.*s", message.c_str(), static_cast<int>(VIPS_USAGE.size()),
                 VIPS_USAGE.data());
    return 2;
}

// The unit is chosen before rounding: 1023 gives "1023 B", 1536 gives "1.5 KiB", and 1048575, one
// byte short of a MiB, gives "1024.0 KiB". The largest 64-bit count takes 18 characters as GiB, so
// the buffer is wide enough. The divisors are floating-point numbers because whole-number division
// would lose the fraction.
std::string size_text(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else if (bytes < 1024ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / 1073741824.0);
    return text;
}

// The VIP settings the window program uses, with the digests beside them.
struct Settings {
    std::string config_file;
    std::string hash_store;
    // Held by pointer, so the monitor stays at one address while Settings is moved out of
    // open_settings.
    std::unique_ptr<vips::Monitor> monitor;
};

std::optional<Settings> open_settings() {
    std::error_code ec;
    const auto lookup = config::find_settings_file(
        vips::CONFIG_FILE, {fs::current_path(ec), config::installed_settings_folder()});
    if (!lookup.found) {
        // Only the message matters here; the callers turn the empty result into status 1
        // themselves.
        fail(1, "no VIP settings found (" + lookup.places() + ")");
        return std::nullopt;
    }
    Settings s;
    s.config_file = common::to_utf8(*lookup.found);
    // Derived from the folder where the settings were found, so the settings and the digests
    // always come from the same place.
    s.hash_store = common::to_utf8(lookup.found->parent_path() / vips::HASH_STORE);
    vips::MonitorOptions options;
    options.config_file = s.config_file;
    options.hash_store = s.hash_store;
    s.monitor = std::make_unique<vips::Monitor>(options);
    // The table of tracked files is read here, before any caller can ask for it.
    s.monitor->load();
    return s;
}

// The tracked path FILE stands for: the key as given, else the one naming the same place.
std::optional<std::pair<std::string, Json>> tracked(vips::Monitor& monitor, const std::string& file) {
    return monitor.with_files([&](Json& files) -> std::optional<std::pair<std::string, Json>> {
        // The exact key wins over any other spelling of the same place. Key and record are copied
        // into the pair, so the caller can go on using them after the callback has ended.
        if (const auto it = files.find(file); it != files.end()) return std::pair{file, *it};
        std::error_code ec;
        // Both sides are made absolute and normal before they are compared. In the working
        // directory /srv/data, the word docs/../a.txt stands for /srv/data/a.txt and matches a key
        // of that name. This works on the text alone, so a symbolic link is not taken for its
        // target.
        const fs::path wanted = fs::absolute(common::to_path(file), ec).lexically_normal();
        for (const auto& [key, record] : files.items())
            if (fs::absolute(common::to_path(key), ec).lexically_normal() == wanted)
                return std::pair{key, record};
        return std::nullopt;
    });
}

// Returns copies, so the list stays as it was even when add_events loads the table again while a
// caller walks over it.
std::vector<std::pair<std::string, Json>> all_tracked(vips::Monitor& monitor) {
    return monitor.with_files([](Json& files) {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& [key, record] : files.items())
            out.emplace_back(key, record);
        return out;
    });
}

// file must be the key as stored, since the lookup below is exact. If the entry has gone from the
// settings in the meantime, the events are dropped.
void add_events(Settings& s, const std::string& file, const std::vector<std::string>& events) {
    // Read again right before the change, so that what the window saved meanwhile stays.
    s.monitor->load();
    const bool saved = s.monitor->change_and_save([&](Json& files) {
        if (const auto it = files.find(file); it != files.end()) vips::add_history(*it, events);
    });
    // A failed save is reported but not returned, so the exit status of the command does not show
    // it.
    if (!saved) fail(1, "could not write the history into " + s.config_file);
}

int versions(const std::vector<std::string>& args) {
    std::optional<std::string> file;
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json")
            json = true;
        else if (a.starts_with("--"))
            return usage_error("unknown option " + a);
        else if (!file)
            file = a;
        else
            return usage_error("unexpected argument " + a);
    }
    if (!file) return usage_error("versions needs a FILE");
    auto s = open_settings();
    if (!s) return 1;
    // From here on the stored key in t->first is used, not the word that was typed; the two may be
    // spelled differently.
    const auto t = tracked(*s->monitor, *file);
    if (!t) return fail(1, "'" + *file + "' is not a tracked file in " + s->config_file);
    vips::VersionIndex index(vips::index_beside(s->hash_store));
    const auto list = vips::list_versions(t->first, t->second, index);
    // Saved ahead of the error check, so that what the listing added to the index is kept even
    // when the listing failed.
    index.save();
    if (!list.error.empty()) return fail(1, list.error);
    if (json) {
        Json out{{"file", list.file},
                 {"folder", list.folder},
                 {"versions", Json::array()},
                 {"logical_bytes", list.logical_bytes},
                 {"stored_bytes", list.stored_bytes}};
        for (const auto& v : list.versions)
            out["versions"].push_back(vips::version_json(v));
        common::print_line(config::json_text(out, 1));
        return 0;
    }
    // An empty digest is shown as unreadable. Otherwise the first 16 characters are printed,
    // enough to compare versions by eye on one line.
    for (const auto& v : list.versions)
        common::print_line(v.name.label() + "  " + size_text(v.size) + "  " +
                           (v.digest.empty() ? std::string("(unreadable)") : v.digest.substr(0, 16)) + "  " +
                           vips::cause_text(v.cause) +
                           (v.shared ? ", stored once with an earlier version" : "") +
                           (v.damaged ? ", DAMAGED" : "") + "  " + v.path);
    common::print_line(std::to_string(list.versions.size()) + " versions in '" + list.folder + "': " +
                       size_text(list.logical_bytes) + ", " + size_text(list.stored_bytes) + " stored");
    return 0;
}

int restore(const std::vector<std::string>& args) {
    std::optional<std::string> file, version;
    bool dry_run = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        if (a == "--dry-run")
            dry_run = true;
        else if (a == "--version") {
            // Checked before i moves on, so a --version at the end or with an empty value is an
            // error rather than a read past the arguments.
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usage_error("--version needs a TIMESTAMP");
            version = args[++i];
        } else if (a.starts_with("--"))
            return usage_error("unknown option " + a);
        else if (!file)
            file = a;
        else
            return usage_error("unexpected argument " + a);
    }
    if (!file) return usage_error("restore needs a FILE");
    if (!version) return usage_error("restore needs --version TIMESTAMP");
    auto s = open_settings();
    if (!s) return 1;
    const auto t = tracked(*s->monitor, *file);
    if (!t) return fail(1, "'" + *file + "' is not a tracked file in " + s->config_file);
    std::optional<runs::RunStore> store;
    // Stays empty in a dry run, and restore_version then gets a null pointer in place of the
    // store.
    if (!dry_run) store.emplace(runs::RunStore::default_file());
    const auto result = vips::restore_version(t->first, t->second, *version,
                                              vips::RestoreOptions{.hash_store = s->hash_store,
                                                                   .runs = store ? &*store : nullptr,
                                                                   .dry_run = dry_run,
                                                                   .local_now = {},
                                                                   .recycle_bin = nullptr});
    // Printed before the result is checked, so the steps are shown even when the restore failed.
    for (const auto& step : result.steps)
        common::print_line((dry_run ? "would: " : "") + step);
    if (!result.ok) return fail(1, result.message);
    common::print_line(result.message);
    // Passes the stored key, because add_events finds nothing under another spelling. A dry run or
    // a restore that changed nothing adds no history.
    if (result.changed) add_events(*s, t->first, {result.history_event});
    if (store) runs::tell_record_problem(*store, std::cerr);
    if (result.run_id)
        std::fprintf(stderr, "tessaly-cli: recorded as run %lld; \"tessaly-cli undo %lld\" takes it back\n",
                     static_cast<long long>(*result.run_id), static_cast<long long>(*result.run_id));
    return 0;
}

int prune(const std::vector<std::string>& args) {
    bool dry_run = false;
    for (const auto& a : args) {
        if (a == "--dry-run")
            dry_run = true;
        else
            return usage_error(a.starts_with("--") ? "unknown option " + a : "unexpected argument " + a);
    }
    auto s = open_settings();
    if (!s) return 1;
    // Copied once, so that every file is judged by the same settings.
    const Json settings = s->monitor->with_settings([](Json& j) { return j; });
    vips::VersionIndex index(vips::index_beside(s->hash_store));
    std::vector<vips::VersionList> lists;
    std::vector<std::pair<std::string, std::vector<vips::Removal>>> removals;
    // Taken once for all files, so that the age of every version is measured from the same moment.
    const auto now = vips::wall_now();
    const auto files = all_tracked(*s->monitor);
    std::vector<std::pair<std::string, Json>> planned_files;
    // A real run plans only the files whose plan is switched on; a dry run takes them all, to show
    // what switching a plan on would do.
    for (const auto& [file, record] : files)
        if (dry_run || vips::policy_for(record, settings).enabled) planned_files.emplace_back(file, record);
    // The loop below pairs lists[i] with planned_files[i], so it relies on getting one list per
    // file in the same order.
    lists =
        vips::list_all_versions(planned_files, index, vips::ListOptions{.read_unknown = false, .stop = {}});
    for (std::size_t i = 0; i < planned_files.size(); ++i) {
        const auto& [file, record] = planned_files[i];
        const auto policy = vips::policy_for(record, settings);
        lists[i].file = file;
        auto planned = vips::plan_retention(lists[i].versions, policy, now);
        // Says why removals are listed for a file that a real run would leave alone. With 3 of 10
        // versions to go, the line ends in "it would remove 3 of 10 versions".
        if (dry_run && !policy.enabled && !planned.empty())
            common::print_line(file + ": the retention plan is off; switched on it would remove " +
                               std::to_string(planned.size()) + " of " +
                               std::to_string(lists[i].versions.size()) + " versions");
        // planned is moved away here, so its size has to be read above. Files that lose nothing
        // stay out of the plan.
        if (!planned.empty()) removals.emplace_back(file, std::move(planned));
    }
    // The removals of all files become one plan and so one recorded run, which a single undo takes
    // back.
    const auto plan = vips::prune_plan(removals);
    if (dry_run) {
        for (const auto& line : runs::plan_lines(plan))
            common::print_line(line);
        return 0;
    }
    // Returns before the store is opened and a recorder made, so a prune with nothing to do leaves
    // no run behind.
    if (plan.operations.empty()) {
        common::print_line("Nothing to prune: every version is kept by its plan (or no plan is switched on)");
        return 0;
    }
    runs::RunStore store(runs::RunStore::default_file());
    runs::RunRecorder recorder(&store, plan.tool, plan.settings);
    runs::ExecutionOptions options;
    options.recorder = &recorder;
    const auto result = runs::execute_plan(plan, options);
    // With the result given, the lines are about what was done; the dry run above prints the same
    // plan without one.
    for (const auto& line : runs::plan_lines(plan, &result))
        common::print_line(line);
    runs::tell_record_problem(store, std::cerr);
    if (recorder.run_id())
        std::fprintf(stderr, "tessaly-cli: recorded as run %lld; \"tessaly-cli undo %lld\" takes it back\n",
                     static_cast<long long>(*recorder.run_id()), static_cast<long long>(*recorder.run_id()));
    // One failed operation makes the status 1, even when the others went through.
    return result.failed == 0 ? 0 : 1;
}

int verify(const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error("verify takes no argument");
    auto s = open_settings();
    if (!s) return 1;
    const auto report =
        vips::verify_versions(all_tracked(*s->monitor),
                              vips::VerifyOptions{.hash_store = s->hash_store, .stop = {}, .progress = {}});
    // Damage that an earlier verify found is listed again, with a note that it is not new.
    for (const auto& f : report.findings)
        common::print_line("DAMAGED  " + f.version + "  " + f.problem +
                           (f.first_time ? "" : " (found before)"));
    // Every file with new events gets its own load and save, so a failure to write one does not
    // keep the others from being tried.
    for (const auto& [file, events] : report.history_events)
        add_events(*s, file, events);
    // The last part appears only when some copies had no digest to compare with. They are
    // mentioned but do not count as damaged.
    common::print_line("Verified " + std::to_string(report.checked) + " copies (" + size_text(report.bytes) +
                       "): " + std::to_string(report.findings.size()) + " damaged" +
                       (report.unrecorded
                            ? ", " + std::to_string(report.unrecorded) +
                                  " had no digest from when they were made and were recorded now"
                            : ""));
    // Findings from before count too, so the status is 1 for as long as a damaged copy is found,
    // not just the first time.
    return report.findings.empty() ? 0 : 1;
}

} // namespace vips_cli

int run_vips_command(const std::vector<std::string>& args) {
    if (args.empty()) return vips_cli::usage_error("vips needs versions, restore, prune or verify");
    const std::string& sub = args.front();
    // args is known to hold at least one word here, so begin() + 1 is a valid start; with the
    // subcommand alone, rest is empty.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Help is looked for among all the words before the subcommand is judged, so it is answered
    // with status 0 even beside an unknown subcommand or a missing value.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fwrite(vips_cli::VIPS_USAGE.data(), 1, vips_cli::VIPS_USAGE.size(), stdout);
            return 0;
        }
    if (sub == "versions") return vips_cli::versions(rest);
    if (sub == "restore") return vips_cli::restore(rest);
    if (sub == "prune") return vips_cli::prune(rest);
    if (sub == "verify") return vips_cli::verify(rest);
    return vips_cli::usage_error("unknown vips command '" + sub + "'");
}

} // namespace tessaly::cli
