#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/volume_journal.hpp"

namespace tessaly::platform::fake {

// A change journal that hands out scripted reads; when none is left a read waits for the next
// one or a stop. Its lookups answer from a table.
class FakeVolumeJournal : public FileIdLookup {
public:
    // Queues a read with these buffer bytes (for Data) or this failure.
    void push_data(std::vector<std::byte> bytes);
    void push(JournalRead read);

    std::vector<std::string> query_messages; // what the query answers; empty means success
    std::map<std::uint64_t, FileIdAnswer> answers;

    FileIdAnswer lookup(std::uint64_t file_id) override;

    int lookups() const { return lookups_; }
    std::vector<std::uint64_t> start_usns() const;
    bool closed() const { return closed_; }
    std::size_t reads_left() const;

private:
    friend class FakeJournalHandle;
    JournalRead next(std::span<std::byte> buffer, std::stop_token stop);

    struct Scripted {
        JournalRead read;
        std::vector<std::byte> bytes;
    };
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<Scripted> reads_;
    std::vector<std::uint64_t> start_usns_;
    int lookups_ = 0;
    std::atomic<bool> closed_ = false;
};

// Partitions, probe results and journals by volume, as a test sets them up.
class FakeJournalSystem : public JournalSystem {
public:
    PartitionList partitions;
    std::map<std::string, JournalProbe> probes;                         // by drive; NotFound when absent
    std::map<std::string, std::shared_ptr<FakeVolumeJournal>> journals; // by volume
    std::map<std::string, std::vector<std::string>> open_failures;      // by volume
    bool letters = true;

    std::shared_ptr<FakeVolumeJournal> add_volume(const std::string& volume);
    // While the monitor runs: a volume with a journal appears in the partition list.
    std::shared_ptr<FakeVolumeJournal> mount(const std::string& device, const std::string& volume);

    PartitionList list_partitions() override {
        std::lock_guard lock(mutex_);
        return partitions;
    }
    JournalProbe probe(const std::string& drive) override;
    JournalOpening open(const std::string& volume) override;
    bool drive_letters() const override { return letters; }

private:
    std::mutex mutex_; // for what mount() changes while the monitor reads
};

} // namespace tessaly::platform::fake
