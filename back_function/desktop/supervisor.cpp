#include "back_function/desktop/supervisor.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"
#include "back_function/desktop/organize.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"

namespace tessaly::desktop {
namespace fs = std::filesystem;
using common::print_line;
using config::Json;

namespace {

// The page never writes less than 0.1 minute; a smaller value would leave no pause between runs.
constexpr double MIN_FREQUENCY_MINUTES = 0.1;
// About two years; keeps the wait within what a clock duration can hold.
constexpr double MAX_FREQUENCY_MINUTES = 1e6;

// A file SettingsFile could not use; it reported that once per change, so the passes stay quiet.
struct UnreadableConfig {};

// Reads the whole file as JSON; every other failure is an exception whose text is printed as is.
Json read_config(const fs::path& path) {
    // No shape of its own: the supervisor takes what it can, and leaves the page's verdict on
    // the file's shape (which decides whether the page's next save keeps it aside) standing.
    config::SettingsFile file(common::to_utf8(path));
    auto value = file.read();
    if (file.damaged()) throw UnreadableConfig{};
    if (!value) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec)))
            throw std::runtime_error("the file is empty: '" + common::to_utf8(path) + "'");
        throw std::runtime_error("[Errno " + std::to_string(ENOENT) + "] " + std::strerror(ENOENT) + ": '" +
                                 common::to_utf8(path) + "'");
    }
    return std::move(*value);
}

// The settings object of the file, or an empty one when the file has none.
Json settings_of(const Json& config) {
    if (!config.is_object()) throw std::runtime_error("the file does not hold a JSON object");
    const auto it = config.find("desktop_settings");
    if (it == config.end()) return Json::object();
    if (!it->is_object()) throw std::runtime_error("desktop_settings is not an object");
    return *it;
}

bool enabled_in(const Json& config) {
    const Json settings = settings_of(config);
    const auto enabled = read_enabled(settings);
    if (!enabled)
        throw std::runtime_error("'enabled' is not true or false: " +
                                 config::json_text(settings["enabled"], 0));
    return *enabled;
}

struct Wait {
    double minutes = 1;
    std::string seconds_text = "60";
    std::string minutes_text = "1";
};

Wait wait_from(const fs::path& config_path) {
    std::error_code ec;
    if (!fs::exists(config_path, ec)) {
        print_line("Файл конфігурації не знайдено, використовую 60 сек.");
        return {};
    }
    try {
        const Json settings = settings_of(read_config(config_path));
        Json frequency = settings.contains("check_frequency") ? settings["check_frequency"] : Json(1);
        if (!frequency.is_number())
            throw std::runtime_error("check_frequency is not a number: " + config::json_text(frequency, 0));
        double minutes = frequency.get<double>();
        if (!(minutes >= MIN_FREQUENCY_MINUTES)) frequency = minutes = MIN_FREQUENCY_MINUTES;
        if (minutes > MAX_FREQUENCY_MINUTES) frequency = minutes = MAX_FREQUENCY_MINUTES;
        Wait wait;
        wait.minutes = minutes;
        wait.minutes_text = config::json_text(frequency, 0);
        // Whole minutes give whole seconds; fractions are shown to the millisecond, without float noise.
        wait.seconds_text = frequency.is_number_integer()
                                ? std::to_string(frequency.get<long long>() * 60)
                                : config::json_text(Json(std::round(minutes * 60'000.0) / 1000.0), 0);
        return wait;
    } catch (const UnreadableConfig&) {
        return {};
    } catch (const std::exception& e) {
        print_line(std::string("Помилка читання конфігу, використовую 60 сек. Помилка: ") + e.what());
        return {};
    }
}

void run_engine(const Json& config, std::stop_token stop) {
    // Every run that moves files is recorded, so that "Undo last run" can take it back.
    runs::RunStore store(runs::RunStore::default_file());
    runs::RunRecorder recorder(&store, "desktop", Json{{"config", "desktop_config.json"}});
    recorder.forget_if_unchanged();
    try {
        organize_desktop(config, stop, &recorder);
    } catch (...) {
        recorder.finish(runs::RunState::Stopped);
        throw;
    }
    recorder.finish(stop.stop_requested() ? runs::RunState::Stopped : runs::RunState::Finished);
    // Told once: the desktop is organised all the same.
    if (const auto problem = store.take_problem()) print_line(*problem);
}

} // namespace

void periodic_zoning(std::stop_token stop, common::Event& stop_event, const fs::path& app_dir,
                     const ZoningOptions& options) {
    const fs::path config_path = app_dir / DESKTOP_CONFIG_NAME;
    const auto& run =
        options.run ? options.run : std::function<void(const Json&, std::stop_token)>(run_engine);
    while (!stop_event.is_set() && !stop.stop_requested()) {
        try {
            run(read_config(config_path), stop);
        } catch (const UnreadableConfig&) {
        } catch (const std::exception& e) {
            print_line(std::string("An error occured: ") + e.what());
        } catch (...) {
            print_line("An error occured: unknown error");
        }
        if (stop.stop_requested()) break;
        const Wait wait = wait_from(config_path);
        print_line("Очікую " + wait.seconds_text + " секунд (" + wait.minutes_text + " хв)...");
        const auto pause = std::chrono::duration<double, std::milli>(wait.minutes * options.minute.count());
        stop_event.wait_for(stop, std::chrono::duration_cast<std::chrono::milliseconds>(pause));
    }
    print_line("Distribution by zones stopped.");
}

void config_manager_loop(std::stop_token stop, const fs::path& app_dir, ZoningState& state,
                         const ZoningOptions& options) {
    const fs::path config_path = app_dir / DESKTOP_CONFIG_NAME;
    const std::string CONFIG_PATH = common::to_utf8(config_path);
    bool last_enabled = false;
    const auto worker_running = [&state] {
        return state.worker_thread && !state.worker_thread->ended->is_set();
    };

    while (!stop.stop_requested()) {
        bool enabled = false;
        std::error_code ec;
        if (fs::exists(config_path, ec)) {
            try {
                enabled = enabled_in(read_config(config_path));
            } catch (const UnreadableConfig&) {
            } catch (const std::exception& e) {
                print_line("Помилка читання " + CONFIG_PATH + ": " + e.what() +
                           ". Припускаємо 'enabled: false'.");
            }
        } else if (last_enabled) {
            print_line("Файл конфігурації не знайдено. Припускаємо 'enabled: false'.");
        }
        if (enabled != last_enabled) {
            print_line(std::string("Детектор зміни стану: 'enabled' тепер ") + (enabled ? "True" : "False"));
            last_enabled = enabled;
        }

        // A worker that has ended is joined at once; only a live one blocks a new start.
        if (state.worker_thread && !worker_running()) state.worker_thread.reset();
        if (enabled && !worker_running()) {
            state.stop_event.clear();
            auto ended = std::make_shared<common::Event>();
            std::jthread thread(
                [&stop_event = state.stop_event, app_dir, options, ended](std::stop_token st) {
                    try {
                        periodic_zoning(st, stop_event, app_dir, options);
                    } catch (...) {
                        // Nothing may leave the thread; the supervisor starts a new worker at its next pass.
                    }
                    ended->set();
                });
            state.worker_thread.emplace(ZoningState::Worker{std::move(thread), std::move(ended)});
        } else if (!enabled && worker_running()) {
            state.stop_event.set();
            // A run under way finishes first; until it has, the worker still counts as running.
            if (state.worker_thread->ended->wait_for(stop, options.stop_wait)) state.worker_thread.reset();
        }
        common::sleep_for(stop, options.pass_interval);
    }

    // Program exit: the worker's wait ends at once and a run stops before its next file.
    if (state.worker_thread) {
        state.stop_event.set();
        state.worker_thread->thread.request_stop();
        state.worker_thread.reset();
    }
}

void config_manager_loop(std::stop_token stop) {
    std::error_code ec;
    fs::path app_dir = fs::current_path(ec);
    if (ec) app_dir = ".";
    ZoningState state;
    config_manager_loop(stop, app_dir, state, ZoningOptions{});
}

} // namespace tessaly::desktop
