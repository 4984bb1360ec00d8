#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <stop_token>
#include <string>

#include "platform/volume_journal.hpp"

namespace tessaly::bench {

struct BurstCounts {
    std::atomic<std::size_t> creations{0}; // creation records of the burst's own files
    std::atomic<std::size_t> events{0};    // events after classification and muting
    std::atomic<bool> refused{false};
};

// Creation records of the burst's own files ("bf_..."), counted from a raw read buffer.
std::size_t count_burst_creations(std::span<const std::byte> data);

// What a volume reader does with a journal: read, resolve, classify, until stopped; counting
// the burst's creation records on the way.
void read_and_classify(platform::VolumeJournal& journal, const std::string& mount, BurstCounts& counts,
                       std::stop_token stop);

double thread_cpu_seconds();
double process_cpu_seconds(int pid);
long status_kb(int pid, const char* key); // pid 0: this process

} // namespace tessaly::bench
