#include "back_function/vips/monitor.hpp"

#include <exception>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/vips/backup.hpp"

namespace tessaly::vips {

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

Json new_record(const std::string& path) {
    Json record = Json::object();
    record["enabled"] = true;
    record["frequency"] = std::string(DEFAULT_FREQUENCY);
    record["backups"] = true;
    record["destination"] = common::to_utf8(common::to_path(path).parent_path() / "Backups");
    record["history"] = Json::array();
    return record;
}

void add_history(Json& record, const std::vector<std::string>& events) {
    if (!record.is_object()) record = Json::object();
    Json history = Json::array();
    for (const auto& event : events) {
        if (history.size() >= HISTORY_LIMIT) break;
        history.push_back(event);
    }
    const auto old = record.find("history");
    if (old != record.end() && old->is_array()) {
        for (const auto& event : *old) {
            if (history.size() >= HISTORY_LIMIT) break;
            history.push_back(event);
        }
    }
    record["history"] = std::move(history);
}

Monitor::Monitor(MonitorOptions options) : options_(std::move(options)), config_file_(options_.config_file) {
    if (!options_.backup) {
        options_.backup = [](const std::string& path, const std::string& destination,
                             const std::string& hash_store, std::stop_token stop) {
            return create_backup_on_change({path}, destination, hash_store,
                                           BackupOptions{.local_now = {}, .stop = stop});
        };
    }
}

Monitor::~Monitor() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

bool Monitor::load() {
    std::lock_guard lock(mutex_);
    const Json root = config_file_.read_or(Json::object());
    bool wanted = false;
    settings_ = Json::object();
    other_members_ = Json::object();
    if (root.is_object() && root.contains("files")) {
        const Json& files = root["files"];
        tracked_files_ = files.is_object() ? files : Json::object();
        const auto settings = root.find("settings");
        if (settings != root.end() && settings->is_object()) {
            settings_ = *settings;
            wanted = record_flag(settings_, "is_active", false);
        }
        for (const auto& [key, value] : root.items())
            if (key != "settings" && key != "files") other_members_[key] = value;
    } else {
        // An older file held only the map.
        tracked_files_ = root.is_object() ? root : Json::object();
    }
    return wanted;
}

bool Monitor::save() {
    std::lock_guard lock(mutex_);
    return save_locked();
}

bool Monitor::save_locked() {
    Json document = Json::object();
    Json settings = settings_;
    settings["is_active"] = active_.load();
    document["settings"] = std::move(settings);
    document["files"] = tracked_files_;
    for (const auto& [key, value] : other_members_.items())
        document[key] = value;
    const auto saved = config_file_.save(document, 1);
    if (saved.kept_aside) kept_aside_ = saved.kept_aside;
    return static_cast<bool>(saved);
}

std::optional<std::string> Monitor::take_kept_aside() {
    std::lock_guard lock(mutex_);
    return std::exchange(kept_aside_, std::nullopt);
}

void Monitor::start() {
    if (active_) return;
    if (thread_.joinable()) {
        // A loop switched off a moment ago may still be finishing its pass; it ends at the stop.
        thread_.request_stop();
        thread_.join();
    }
    active_ = true;
    thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

void Monitor::stop() {
    active_ = false;
    if (thread_.joinable()) thread_.request_stop();
}

void Monitor::set_history_listener(std::function<void(const std::string&)> listener) {
    listener_ = std::move(listener);
}

double Monitor::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Monitor::loop(std::stop_token stop) {
    ++loops_running_;
    LoopState state;
    while (!stop.stop_requested() && active_) {
        try {
            run_pass(state, stop);
        } catch (const std::exception& e) {
            common::print_line(std::string("VIP monitoring pass failed: ") + e.what());
        }
        if (!common::sleep_for(stop, options_.step)) break;
    }
    --loops_running_;
}

void Monitor::run_pass(LoopState& state, std::stop_token stop) {
    const double now_s = now();
    std::vector<std::string> due;
    {
        // One walk under the lock; only due files go further, so an idle pass does no file work.
        std::lock_guard lock(mutex_);
        for (const auto& [path, record] : tracked_files_.items()) {
            if (!record_flag(record, "enabled", true)) continue;
            const auto [it, first] = state.last_check.try_emplace(path, now_s);
            if (!first) {
                if (now_s - it->second < frequency_seconds(record)) continue;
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
            std::lock_guard lock(mutex_);
            const auto it = tracked_files_.find(path);
            if (it == tracked_files_.end() || !record_flag(*it, "enabled", true)) continue;
            backups = record_flag(*it, "backups", false);
            destination = record_text(*it, "destination");
        }
        if (!backups || destination.empty()) continue;

        std::vector<std::string> events;
        try {
            events = options_.backup(path, destination, options_.hash_store, stop);
        } catch (const std::exception& e) {
            events = {"ПОМИЛКА: Не вдалося перевірити файл '" + path + "'. Причина: " + e.what()};
            common::print_line(events.front());
        }
        if (events.empty()) continue;

        {
            std::lock_guard lock(mutex_);
            const auto it = tracked_files_.find(path);
            if (it == tracked_files_.end()) continue; // removed while it was checked: its events go
            add_history(*it, events);
            if (!save_locked()) common::print_line(std::string("Could not write ") + options_.config_file);
        }
        if (listener_) listener_(path);
    }
}

} // namespace tessaly::vips
