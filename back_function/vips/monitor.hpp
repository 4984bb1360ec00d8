#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "back_function/common/stop_event.hpp"
#include "back_function/config/settings_file.hpp"
#include "platform/file_io.hpp"

namespace tessaly::platform {
class RecycleBin;
}
namespace tessaly::runs {
class RunStore;
}

namespace tessaly::vips {

using config::Json;

inline constexpr const char* CONFIG_FILE = "vips_config.json";
inline constexpr const char* HASH_STORE = "vips_hashes.json";
inline constexpr std::size_t HISTORY_LIMIT = 50;

struct FrequencyChoice {
    std::string_view text;
    int seconds;
};

// The check intervals, in the order offered.
inline constexpr std::array<FrequencyChoice, 5> frequency_map{{
    {"Every 5 sec", 5},
    {"Every 1 min", 60},
    {"Every 10 mins", 600},
    {"Every 1 hour", 3600},
    {"Every 24 hours", 86400},
}};
inline constexpr std::string_view DEFAULT_FREQUENCY = "Every 1 min";

// The seconds of a record's `frequency`; unknown or missing is 60.
int frequency_seconds(const Json& record);

// A record's flag: a JSON boolean as it is, `fallback` when missing or of another type.
bool record_flag(const Json& record, std::string_view key, bool fallback);

// A record's text member, or `fallback` when missing or not a text.
std::string record_text(const Json& record, std::string_view key, std::string_view fallback = {});

// A new tracked-file record: watched every minute, copies into "Backups" beside the file.
Json new_record(const std::string& path);

// Puts `events` in front of the record's history and keeps the newest HISTORY_LIMIT. An event
// that repeats the newest entry is counted there, "{event} (×N)", so that one error repeated at
// every check never pushes the history out.
void add_history(Json& record, const std::vector<std::string>& events);

// The backup operation the loop calls for one due file.
using BackupCall =
    std::function<std::vector<std::string>(const std::string& path, const std::string& destination,
                                           const std::string& hash_store, std::stop_token stop)>;

struct MonitorOptions {
    std::string config_file = CONFIG_FILE;
    std::string hash_store = HASH_STORE;
    std::chrono::milliseconds step{1000}; // the pause between passes
    std::function<double()> clock;        // seconds; empty means a monotonic clock
    BackupCall backup;                    // empty means create_backup_on_change
    // How long the destructor waits for a loop that is stuck in the file system.
    std::chrono::milliseconds exit_wait{800};
    // Where the loop records the pruning of a file whose retention plan is on; null: it prunes
    // without a record.
    std::shared_ptr<runs::RunStore> runs;
    platform::RecycleBin* recycle_bin = nullptr; // null: the system's
};

// What a loop remembers between its passes; a new one is made at every start of the service.
struct LoopState {
    std::unordered_map<std::string, double> last_check;
    std::unordered_map<std::string, platform::FileSignature> seen; // each file at its last check
};

// The tracked-file map with its lock and the monitoring service that walks it. The page changes
// the map and saves through this object; the loop reads records and adds history under the same lock.
// Start, stop and the destructor never wait long for a loop: one stuck in the file system (a
// stalled network mount) is left to end by itself, with the state it shares kept alive.
class Monitor {
public:
    explicit Monitor(MonitorOptions options = {});
    ~Monitor(); // stops the loop; waits at most options.exit_wait for it
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Replaces the map with the one in the file. Returns whether the file asks for the service.
    bool load();
    // Writes the whole file: the service's switch and the map.
    bool save();
    // Where the last save had to keep an unreadable file aside, once; nothing when it did not.
    std::optional<std::string> take_kept_aside();

    // Runs `f` on the map under the lock.
    template <class F> decltype(auto) with_files(F&& f) {
        std::lock_guard lock(core_->mutex);
        return f(core_->tracked_files);
    }
    // Runs `f` on the map and saves, both under the lock. Returns whether the file was written.
    template <class F> bool change_and_save(F&& f) {
        std::lock_guard lock(core_->mutex);
        f(core_->tracked_files);
        return core_->save_locked();
    }

    // Runs `f` on the `settings` object (the retention plan for all files lives there) under the lock.
    template <class F> decltype(auto) with_settings(F&& f) {
        std::lock_guard lock(core_->mutex);
        return f(core_->settings);
    }

    const MonitorOptions& options() const { return core_->options; }

    bool active() const { return core_->active.load(); }
    // Switches the service on and starts a loop. A loop of an earlier start that is still ending
    // is waited for by the new loop's thread, never by the caller; two loops never run at once.
    void start();
    // Switches the service off; the loop ends at once, also in the middle of a check.
    void stop();
    // Loops whose body is running now (0 or 1).
    int loops_running() const { return core_->loops_running.load(); }

    // Called on the loop's thread after a file's history grew and was saved. Set it before start().
    void set_history_listener(std::function<void(const std::string& path)> listener);

    // One pass of the loop over every tracked file.
    void run_pass(LoopState& state, std::stop_token stop = {}) { core_->run_pass(state, stop); }

private:
    // Everything a loop touches, shared with the loop's thread so that it may outlive the Monitor.
    struct Core {
        explicit Core(MonitorOptions options);
        void loop(std::stop_token stop);
        void run_pass(LoopState& state, std::stop_token stop);
        bool save_locked();
        double now() const;
        void tell(const std::string& path);
        void prune(const std::string& path, const Json& record, const Json& settings_now);

        MonitorOptions options;
        std::mutex mutex; // guards the map, the kept members of the file, and every save
        config::SettingsFile config_file;
        std::optional<std::string> kept_aside;
        Json tracked_files = Json::object();
        Json settings = Json::object(); // `settings` as read, so that members we do not know survive
        Json other_members = Json::object();
        std::atomic<bool> active{false};
        std::atomic<int> loops_running{0};
        std::mutex listener_mutex; // held while the listener runs, so it can be taken away safely
        std::function<void(const std::string&)> listener;
    };

    std::shared_ptr<Core> core_;
    std::jthread thread_;                  // GUI thread only: start, stop and the destructor
    std::shared_ptr<common::Event> ended_; // set when the current thread's loop has ended
};

} // namespace tessaly::vips
