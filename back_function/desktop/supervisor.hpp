#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "back_function/common/stop_event.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/desktop/desktop_config.hpp"

namespace tessaly::desktop {

struct ZoningOptions {
    std::chrono::milliseconds pass_interval = std::chrono::seconds(5); // between two looks at `enabled`
    std::chrono::milliseconds stop_wait = std::chrono::seconds(3);     // for a worker asked to stop
    std::chrono::milliseconds minute = std::chrono::minutes(1);        // one minute of check_frequency
    // One run of the engine with the parsed file; organize_desktop when empty.
    std::function<void(const config::Json&, std::stop_token)> run;
};

// The supervisor's state: the current worker, if any, and the event that asks it to stop.
struct ZoningState {
    struct Worker {
        std::jthread thread;
        std::shared_ptr<common::Event> ended; // set as the worker's last act
    };
    std::optional<Worker> worker_thread;
    common::Event stop_event;
};

// Follows the `enabled` switch of desktop_config.json in the working directory, one look every
// 5 s, and keeps at most one zoning worker running while it is on. Returns when `stop` is
// requested, after stopping its worker.
void config_manager_loop(std::stop_token stop);
void config_manager_loop(std::stop_token stop, const std::filesystem::path& app_dir, ZoningState& state,
                         const ZoningOptions& options);

// The worker: runs the engine at once and then every check_frequency minutes (at least 0.1),
// until `stop_event` is set or `stop` is requested.
void periodic_zoning(std::stop_token stop, common::Event& stop_event, const std::filesystem::path& app_dir,
                     const ZoningOptions& options = {});

} // namespace tessaly::desktop
