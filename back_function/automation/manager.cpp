/*
 * Runs the folder workers from a loop that reads the configuration and hands each usable reading
 * to a scan. The scan compares the listed folders with the registry of workers: it starts threads
 * for folders that lack one and moves the workers of dropped folders to a second list, where they
 * finish without blocking the loop. Each worker shares an `ended` flag with its thread, which
 * tells the scan when a join will not have to wait for a pass.
 */
#include "back_function/automation/manager.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "back_function/automation/log.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/stop_event.hpp"

namespace tessaly::automation {

Manager::Manager(ManagerOptions options, std::stop_token shutdown)
    : options_(std::move(options)), shutdown_(std::move(shutdown)) {}

Manager::~Manager() {
    // Every worker is signalled before the first join, so they wind down together; the jthread
    // destructors alone would stop and join them one after another.
    for (auto& [path, worker] : active_threads_)
        worker.thread.request_stop();
    for (auto& worker : stopping_)
        worker.thread.request_stop();
    // The jthreads join here; a stopped worker leaves its waits at once and a pass between two files.
}

bool Manager::start_worker(const std::string& path) {
    // Thread and Worker share ownership of the flag, so the Worker can move between the lists
    // while the thread runs. The thread copies the path because the scan's list of paths does not
    // outlive the scan.
    Worker worker{{}, std::make_shared<std::atomic<bool>>(false)};
    try {
        worker.thread = std::jthread([path, options = options_.worker, shutdown = shutdown_,
                                      ended = worker.ended](std::stop_token stop) {
            process_folder_logic(path, stop, options, shutdown);
            *ended = true;
        });
    } catch (const std::system_error& e) {
        // Not recorded, so the next scan tries again.
        log_error("[Manager] Cannot start a thread for " + path + ": " + e.what());
        return false;
    }
    active_threads_.emplace_back(path, std::move(worker));
    return true;
}

void Manager::scan(const Json& config) {
    const std::vector<std::string> listed = listed_paths(config);
    auto active = [this](const std::string& path) {
        return std::find_if(active_threads_.begin(), active_threads_.end(),
                            [&](const auto& entry) { return entry.first == path; });
    };
    for (const auto& path : listed) {
        auto it = active(path);
        if (it != active_threads_.end()) {
            // A worker still running is left alone, which also covers a path that appears twice in
            // the list.
            if (!*it->second.ended) continue;
            // Its worker read a file without the folder and ended, yet the folder is listed again.
            it->second.thread.join();
            active_threads_.erase(it);
        }
        log_info("[Manager] Found new folder: " + path + ". Starting thread.");
        start_worker(path);
    }
    for (auto it = active_threads_.begin(); it != active_threads_.end();) {
        if (std::find(listed.begin(), listed.end(), it->first) != listed.end()) {
            ++it;
            continue;
        }
        log_info("[Manager] Folder removed from config: " + it->first + ". Stopping thread.");
        it->second.thread.request_stop();
        stopping_.push_back(std::move(it->second));
        it = active_threads_.erase(it);
    }
    // The join is reached only once the flag is set, which is the thread's last step, so a scan
    // does not wait for a worker still in a pass.
    std::erase_if(stopping_, [](Worker& worker) {
        if (!*worker.ended) return false;
        worker.thread.join();
        return true;
    });
}

std::vector<std::string> Manager::active_paths() const {
    std::vector<std::string> paths;
    for (const auto& entry : active_threads_)
        paths.push_back(entry.first);
    return paths;
}

std::size_t Manager::running_workers() const {
    std::size_t n = 0;
    for (const auto& entry : active_threads_)
        n += !*entry.second.ended;
    for (const auto& worker : stopping_)
        n += !*worker.ended;
    return n;
}

void start_manager(std::stop_token stop, const std::string& config_path, ManagerOptions options) {
    set_config_path(config_path);
    log_info("--- MANAGER STARTED ---");
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(common::to_path(config_path), ec);
    log_info("Watching config: " + (ec ? config_path : common::to_utf8(absolute)));
    Manager manager(options, stop);
    while (!stop.stop_requested()) {
        // An unusable file is not taken for an empty list: the scan is skipped and the workers go
        // on, whereas a readable list without folders signals them all.
        const auto config = load_config_safe(config_path);
        if (!config) {
            common::sleep_for(stop, options.retry_interval);
            continue;
        }
        manager.scan(*config);
        common::sleep_for(stop, options.scan_interval);
    }
}

} // namespace tessaly::automation
