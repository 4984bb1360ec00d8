/*
 * Watches tracked files from a background thread: a pass picks the files whose interval has run
 * out, backs up those that changed, puts the events in the file's history, saves, tells the
 * listener and prunes old copies. The state lives in a Core that the thread shares with the
 * Monitor, so a thread stuck in the file system can outlive its owner. Core's mutex guards the
 * tracked files and settings and is released during backups; listener_mutex guards the callback
 * alone. load() reports whether monitoring was on but does not start it, so the caller follows it
 * with start().
 */
#include "back_function/vips/monitor.hpp"

#include <exception>
#include <string_view>
#include <utility>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/vips/backup.hpp"
#include "back_function/vips/retention.hpp"
#include "back_function/vips/versions.hpp"
#include "platform/recycle_bin.hpp"

namespace tessaly::vips {

// The text must match an entry of frequency_map exactly; a missing, non-string or unknown value
// falls back to 60 seconds.
int frequency_seconds(const Json& record) {
    if (record.is_object()) {
        const auto it = record.find("frequency");
        if (it != record.end() && it->is_string()) {
            const auto& text = it->get_ref<const std::string&>();
            for (const auto& choice : frequency_map)
                if (choice.text == text) return choice.seconds;
        }
    }
    return 60;
}

// Only a JSON boolean counts: the number 1 or the string "true" gives the fallback.
bool record_flag(const Json& record, std::string_view key, bool fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string record_text(const Json& record, std::string_view key, std::string_view fallback) {
    if (record.is_object()) {
        const auto it = record.find(key);
        if (it != record.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(fallback);
}

// For /home/a/plan.txt the destination becomes /home/a/Backups; the folder itself is not created
// here.
Json new_record(const std::string& path) {
    Json record = Json::object();
    record["enabled"] = true;
    record["frequency"] = std::string(DEFAULT_FREQUENCY);
    record["backups"] = true;
    record["destination"] = common::to_utf8(common::to_path(path).parent_path() / "Backups");
    record["history"] = Json::array();
    return record;
}

namespace {

constexpr std::string_view COUNT_OPEN = " (×";

// The event of a history entry without its repeat count, and the count (1 when none).
std::pair<std::string_view, long> split_count(std::string_view entry) {
    // "Saved (×3)" splits into "Saved" and 3. The last opening is searched for, so an event whose
    // own text holds the same characters loses just its final count.
    const auto at = entry.rfind(COUNT_OPEN);
    if (at == std::string_view::npos || !entry.ends_with(")")) return {entry, 1};
    const auto digits = entry.substr(at + COUNT_OPEN.size(), entry.size() - at - COUNT_OPEN.size() - 1);
    long count = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || count > 1'000'000'000) return {entry, 1};
        count = count * 10 + (c - '0');
    }
    // A count below 2 is never written by add_history, so "Saved (×1)" is taken as plain event
    // text.
    return digits.empty() || count < 2 ? std::pair{entry, 1L} : std::pair{entry.substr(0, at), count};
}

} // namespace

// Merges repeats instead of listing them: event A on a history of "A (×2)", B gives "A (×3)", B.
// With events A, B on a history of C the result is A, B, C, so the first event ends on top. A
// record that is not an object is replaced by a new one.
void add_history(Json& record, const std::vector<std::string>& events) {
    if (!record.is_object()) record = Json::object();
    Json old = Json::array();
    if (const auto it = record.find("history"); it != record.end() && it->is_array()) old = *it;
    // The events are put in front oldest last, so each is compared with the newest entry so far.
    std::vector<std::string> front;
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        // A first history entry that is not a string leaves this null, so the event is added
        // without a comparison.
        const std::string* newest = !front.empty() ? &front.back()
                                    : !old.empty() && old[0].is_string()
                                        ? &old[0].get_ref<const std::string&>()
                                        : nullptr;
        if (newest) {
            const auto [text, count] = split_count(*newest);
            if (text == *event) {
                std::string counted = *event + std::string(COUNT_OPEN) + std::to_string(count + 1) + ")";
                // When the match is the top entry of the old history, that entry is erased as its
                // counted form moves to the front; otherwise it would appear twice.
                if (!front.empty())
                    front.back() = std::move(counted);
                else
                    old.erase(old.begin()), front.push_back(std::move(counted));
                continue;
            }
        }
        front.push_back(*event);
    }
    Json history = Json::array();
    // New entries take their places first and old ones fill what is left up to HISTORY_LIMIT, so
    // the oldest entries fall off.
    for (auto event = front.rbegin(); event != front.rend() && history.size() < HISTORY_LIMIT; ++event)
        history.push_back(*event);
    for (const auto& event : old) {
        if (history.size() >= HISTORY_LIMIT) break;
        history.push_back(event);
    }
    record["history"] = std::move(history);
}

Monitor::Core::Core(MonitorOptions options_)
    : options(std::move(options_)),
      config_file(
          options.config_file, {},
          config::SettingsFile::object_with({{"files", Json::object()}, {"settings", Json::object()}})) {}

Monitor::Monitor(MonitorOptions options) : core_(std::make_shared<Core>(std::move(options))) {}

// Clearing the listener waits for a callback in progress, because tell() holds the same mutex
// during the call. The listener must therefore not destroy the monitor, or it would wait for
// itself.
Monitor::~Monitor() {
    {
        // A loop left running below must not call into the page that owns this object.
        std::lock_guard lock(core_->listener_mutex);
        core_->listener = {};
    }
    core_->active = false;
    if (!thread_.joinable()) return;
    thread_.request_stop();
    // The event is set after any older loop has ended too, so this one wait covers loops that
    // start() detached. Without the detach, the jthread's own destructor would join and could
    // block with no time limit.
    if (ended_->wait_for(std::stop_token{}, core_->options.exit_wait))
        thread_.join();
    else
        thread_.detach(); // stuck in the file system; it keeps the core alive and ends on its own
}

bool Monitor::load() {
    Core& core = *core_;
    std::lock_guard lock(core.mutex);
    const Json root = core.config_file.read_or(Json::object());
    bool wanted = false;
    core.settings = Json::object();
    core.other_members = Json::object();
    // A "files" member is what tells the current layout from the older one, where the root itself
    // is the map of files.
    if (root.is_object() && root.contains("files")) {
        const Json& files = root["files"];
        core.tracked_files = files.is_object() ? files : Json::object();
        const auto settings = root.find("settings");
        if (settings != root.end() && settings->is_object()) {
            core.settings = *settings;
            wanted = record_flag(core.settings, "is_active", false);
        }
        // Members not known here are held so that save_locked() can write them back.
        for (const auto& [key, value] : root.items())
            if (key != "settings" && key != "files") core.other_members[key] = value;
    } else {
        // An older file held only the map.
        core.tracked_files = root.is_object() ? root : Json::object();
    }
    return wanted;
}

bool Monitor::save() {
    std::lock_guard lock(core_->mutex);
    return core_->save_locked();
}

// The caller must hold mutex, which is not recursive. is_active is taken from the running state,
// not from the loaded settings, so stopping before a save stores false.
bool Monitor::Core::save_locked() {
    Json document = Json::object();
    Json kept_settings = settings;
    kept_settings["is_active"] = active.load();
    document["settings"] = std::move(kept_settings);
    document["files"] = tracked_files;
    for (const auto& [key, value] : other_members.items())
        document[key] = value;
    const auto saved = config_file.save(document, 1);
    // A later save that keeps nothing aside leaves the earlier value in place until
    // take_kept_aside() collects it.
    if (saved.kept_aside) kept_aside = saved.kept_aside;
    return static_cast<bool>(saved);
}

std::optional<std::string> Monitor::take_kept_aside() {
    std::lock_guard lock(core_->mutex);
    return std::exchange(core_->kept_aside, std::nullopt);
}

// Does nothing while active. After a stop() the old thread is still joinable, and its end event
// becomes the one the new thread waits for.
void Monitor::start() {
    if (core_->active) return;
    std::shared_ptr<common::Event> previous;
    if (thread_.joinable()) {
        // A loop switched off a moment ago may still be finishing its pass, or be stuck; the new
        // thread waits for it, the caller does not.
        thread_.request_stop();
        thread_.detach();
        previous = ended_;
    }
    // An older loop reads this same flag and would carry on once it is true again; the stop
    // request on its own token is what ends it.
    core_->active = true;
    // A fresh event for each thread keeps the end of an older loop from being taken for the end of
    // this one.
    ended_ = std::make_shared<common::Event>();
    thread_ = std::jthread([core = core_, previous, ended = ended_](std::stop_token stop) {
        while (previous && !previous->is_set() && !stop.stop_requested())
            previous->wait_for(stop, std::chrono::milliseconds(100));
        if (!stop.stop_requested()) core->loop(stop);
        // A thread stopped before its turn still ends only after the loop it waited for, so the
        // next one, which waits for this one, never runs beside an older loop.
        while (previous && !previous->wait_for(std::stop_token{}, std::chrono::milliseconds(100))) {
        }
        ended->set();
    });
}

// Returns without waiting: a file under way may still finish, and the thread stays joinable for
// start() or the destructor to deal with.
void Monitor::stop() {
    core_->active = false;
    if (thread_.joinable()) thread_.request_stop();
}

void Monitor::set_history_listener(std::function<void(const std::string&)> listener) {
    std::lock_guard lock(core_->listener_mutex);
    core_->listener = std::move(listener);
}

// A new copy may put older ones past the file's retention plan, when the plan is on: those go to
// the recycle bin, as a run of their own.
void Monitor::Core::prune(const std::string& path, const Json& record, const Json& settings_now) {
    const RetentionPolicy policy = policy_for(record, settings_now);
    if (!policy.enabled) return;
    VersionIndex index(index_beside(options.hash_store));
    const VersionList list =
        list_versions(path, record, index, ListOptions{.read_unknown = false, .stop = {}});
    const auto removals = plan_retention(list.versions, policy, wall_now());
    // Leaving here keeps a run with no operations from being set up.
    if (removals.empty()) return;
    const auto plan = prune_plan({{path, removals}});
    runs::RunRecorder recorder(options.runs.get(), plan.tool, plan.settings);
    recorder.forget_if_unchanged();
    runs::ExecutionOptions execution;
    execution.recorder = &recorder;
    execution.recycle_bin = options.recycle_bin;
    const auto result = runs::execute_plan(plan, execution);
    common::print_line("Retention plan of '" + path + "': " + std::to_string(result.done) +
                       " versions moved to " + std::string(platform::recycle_bin_words().in_text) +
                       (result.failed ? ", " + std::to_string(result.failed) + " could not be moved" : ""));
}

// Runs on the loop's thread with listener_mutex held, so the callback must not call
// set_history_listener(). Core's mutex is free by then, which lets the callback use methods such
// as save().
void Monitor::Core::tell(const std::string& path) {
    std::lock_guard lock(listener_mutex);
    if (listener) listener(path);
}

// Only differences between these values are used, so the starting point does not matter, and the
// steady clock keeps intervals right when the system time is changed.
double Monitor::Core::now() const {
    if (options.clock) return options.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Monitor::Core::loop(std::stop_token stop) {
    ++loops_running;
    // The state belongs to one loop, so after a restart every enabled file is due at the first
    // pass.
    LoopState state;
    while (!stop.stop_requested() && active) {
        try {
            run_pass(state, stop);
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the program; here it costs the
            // rest of one pass and the loop goes on.
            common::print_line(std::string("VIP monitoring pass failed: ") + e.what());
        }
        if (!common::sleep_for(stop, options.step)) break;
    }
    --loops_running;
}

void Monitor::Core::run_pass(LoopState& state, std::stop_token stop) {
    const double now_s = now();
    std::vector<std::string> due;
    {
        // One walk under the lock; only due files go further, so an idle pass does no file work.
        std::lock_guard lock(mutex);
        for (const auto& [path, record] : tracked_files.items()) {
            if (!record_flag(record, "enabled", true)) continue;
            // A path seen for the first time is inserted and due at once. Later, with a last check
            // at 100 and a frequency of 60, it is skipped at 159 and due at 160.
            const auto [it, first] = state.last_check.try_emplace(path, now_s);
            if (!first) {
                if (now_s - it->second < frequency_seconds(record)) continue;
                // The time is set before the check is made, so a file whose check fails also waits
                // a full interval.
                it->second = now_s;
            }
            due.push_back(path);
        }
    }

    for (const std::string& path : due) {
        if (stop.stop_requested()) return;
        bool backups = false;
        std::string destination;
        {
            // The record is looked up again because it may have been removed or switched off while
            // earlier files of this pass were copied. The values are copied out so that the backup
            // runs without the lock.
            std::lock_guard lock(mutex);
            const auto it = tracked_files.find(path);
            if (it == tracked_files.end() || !record_flag(*it, "enabled", true)) continue;
            // The fallbacks differ: a record without "enabled" is still watched, but one without
            // "backups" is not copied.
            backups = record_flag(*it, "backups", false);
            destination = record_text(*it, "destination");
        }
        if (!backups || destination.empty()) continue;

        std::vector<std::string> events;
        try {
            events = options.backup ? options.backup(path, destination, options.hash_store, stop)
                                    : create_backup_on_change(
                                          {path}, destination, options.hash_store,
                                          BackupOptions{.local_now = {}, .stop = stop, .seen = &state.seen});
        } catch (const std::exception& e) {
            // A failure of the whole call becomes a history event like any other, so repeated
            // failures are merged into one counted entry.
            events = {"ПОМИЛКА: Не вдалося перевірити файл '" + path + "'. Причина: " + e.what()};
            common::print_line(events.front());
        }
        // An unchanged file stops here, with no save, no callback and no pruning.
        if (events.empty()) continue;

        Json record, settings_now;
        {
            std::lock_guard lock(mutex);
            const auto it = tracked_files.find(path);
            if (it == tracked_files.end()) continue; // removed while it was checked: its events go
            // The events go into the record as it stands now, so changes made to it during the
            // backup are kept.
            add_history(*it, events);
            if (!save_locked()) common::print_line(std::string("Could not write ") + options.config_file);
            // Copies let prune() do its file work after the lock is released.
            record = *it;
            settings_now = settings;
        }
        tell(path);
        if (!stop.stop_requested()) prune(path, record, settings_now);
    }
}

} // namespace tessaly::vips
