#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "back_function/automation/config.hpp"
#include "back_function/automation/worker.hpp"

namespace tessaly::automation {

struct ManagerOptions {
    std::chrono::milliseconds scan_interval{5000};  // between two reads of a usable file
    std::chrono::milliseconds retry_interval{3000}; // while the file cannot be used
    WorkerOptions worker;
};

// Keeps exactly one worker per folder listed in the configuration. A stop signal only asks a
// worker to end; workers that were signalled are kept until they have ended, and all of them are
// signalled and awaited when the manager goes.
class Manager {
public:
    explicit Manager(ManagerOptions options = {}, std::stop_token shutdown = {});
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // One scan of a configuration that was read: starts workers for new folders (and for listed
    // folders whose worker ended by itself), signals those of folders no longer listed.
    void scan(const Json& config);

    // The folders with a worker, in the order they were started (the registry `active_threads`).
    std::vector<std::string> active_paths() const;
    // Workers that are still running, signalled ones included.
    std::size_t running_workers() const;

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    bool start_worker(const std::string& path);

    ManagerOptions options_;
    std::stop_token shutdown_;
    std::vector<std::pair<std::string, Worker>> active_threads_;
    std::vector<Worker> stopping_;
};

// The manager loop: stores `config_path` for the workers, then reads the file every 5 seconds
// (every 3 while it cannot be used) and scans it, until `stop` is requested.
void start_manager(std::stop_token stop, const std::string& config_path = DEFAULT_CONFIG_FILE,
                   ManagerOptions options = {});

} // namespace tessaly::automation
