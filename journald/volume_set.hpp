#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "journald/hub.hpp"
#include "platform/volume_journal.hpp"

namespace tessaly::journald {

// The service's volume readers: one thread per volume, started again after a failure, ended for
// good when the volume is unmounted; volumes mounted later are found by reading the partition
// list again now and then.
class VolumeSet {
public:
    VolumeSet(platform::JournalSystem& system, Hub& hub, bool debug)
        : system_(system), hub_(hub), debug_(debug) {}
    ~VolumeSet() { stop_all(); }

    // `opened` is called once the volume is announced, or as soon as it cannot be.
    void start(const platform::Partition& volume, std::function<void()> opened = {});
    // Every `interval` until a stop: the volumes with a journal that have no reader get one,
    // with the discovery's console lines.
    void watch_for_new(std::stop_token stop, std::chrono::milliseconds interval);
    void stop_all();

private:
    struct Reader {
        std::string device;
        std::atomic<bool> ended{false};
        std::jthread thread;
    };
    bool has_reader(const std::string& device);

    platform::JournalSystem& system_;
    Hub& hub_;
    bool debug_;
    std::atomic<std::uint32_t> next_id_{1};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Reader>> readers_; // guarded by mutex_
};

} // namespace tessaly::journald
