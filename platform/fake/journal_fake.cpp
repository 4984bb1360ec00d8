#include "platform/fake/journal_fake.hpp"

#include <cstring>

namespace tessaly::platform::fake {

// What a reader holds: it shares the scripted journal with the test and marks it closed at the end.
class FakeJournalHandle : public VolumeJournal {
public:
    explicit FakeJournalHandle(std::shared_ptr<FakeVolumeJournal> journal) : journal_(std::move(journal)) {}
    ~FakeJournalHandle() override { journal_->closed_ = true; }
    std::vector<std::string> query() override { return journal_->query_messages; }
    JournalRead read(std::span<std::byte> buffer, std::stop_token stop) override {
        return journal_->next(buffer, stop);
    }
    void set_start_usn(std::uint64_t usn) override {
        std::lock_guard lock(journal_->mutex_);
        journal_->start_usns_.push_back(usn);
    }
    FileIdLookup& file_ids() override { return *journal_; }

private:
    std::shared_ptr<FakeVolumeJournal> journal_;
};

void FakeVolumeJournal::push_data(std::vector<std::byte> bytes) {
    {
        std::lock_guard lock(mutex_);
        reads_.push_back({JournalRead{JournalRead::Status::Data, bytes.size(), {}}, std::move(bytes)});
    }
    ready_.notify_all();
}

void FakeVolumeJournal::push(JournalRead read) {
    {
        std::lock_guard lock(mutex_);
        reads_.push_back({std::move(read), {}});
    }
    ready_.notify_all();
}

JournalRead FakeVolumeJournal::next(std::span<std::byte> buffer, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // False only when a stop finds the queue empty; reads already queued are still handed out
    // after a stop.
    if (!ready_.wait(lock, stop, [this] { return !reads_.empty(); }))
        return {JournalRead::Status::Stopped, 0, {}};
    Scripted s = std::move(reads_.front());
    reads_.pop_front();
    if (s.read.status == JournalRead::Status::Data) {
        // A script longer than the buffer is cut and its rest dropped with the entry: 100 bytes
        // into a 64-byte buffer report 64.
        const std::size_t n = std::min(s.bytes.size(), buffer.size());
        std::memcpy(buffer.data(), s.bytes.data(), n);
        s.read.bytes = n;
    }
    return s.read;
}

FileIdAnswer FakeVolumeJournal::lookup(std::uint64_t file_id) {
    std::lock_guard lock(mutex_);
    ++lookups_;
    auto it = answers.find(file_id);
    if (it != answers.end()) return it->second;
    // An id without an answer still counts as a lookup and reads as a file that could not be
    // opened.
    FileIdAnswer missing;
    missing.failure = FileIdAnswer::Failure::Open;
    missing.error_code = 2;
    missing.error_text = "The system cannot find the file specified.";
    return missing;
}

std::vector<std::uint64_t> FakeVolumeJournal::start_usns() const {
    std::lock_guard lock(mutex_);
    return start_usns_;
}

std::size_t FakeVolumeJournal::reads_left() const {
    std::lock_guard lock(mutex_);
    return reads_.size();
}

// Takes no lock, because mount() calls it with the non-recursive mutex_ held. Adding a volume
// again replaces its journal, while open handles keep the old one.
std::shared_ptr<FakeVolumeJournal> FakeJournalSystem::add_volume(const std::string& volume) {
    auto journal = std::make_shared<FakeVolumeJournal>();
    journals[volume] = journal;
    return journal;
}

std::shared_ptr<FakeVolumeJournal> FakeJournalSystem::mount(const std::string& device,
                                                            const std::string& volume) {
    std::lock_guard lock(mutex_);
    if (!partitions.partitions) partitions.partitions.emplace();
    partitions.partitions->push_back(Partition{device, "NTFS", true});
    probes[volume] = {JournalProbe::Result::Found, {}};
    return add_volume(volume);
}

JournalProbe FakeJournalSystem::probe(const std::string& drive) {
    std::lock_guard lock(mutex_);
    auto it = probes.find(drive);
    return it == probes.end() ? JournalProbe{JournalProbe::Result::NotFound, {}} : it->second;
}

JournalOpening FakeJournalSystem::open(const std::string& volume) {
    std::lock_guard lock(mutex_);
    JournalOpening opening;
    // Looked up before the journals, so a volume that has both fails to open.
    if (auto f = open_failures.find(volume); f != open_failures.end()) {
        opening.messages = f->second;
        return opening;
    }
    auto it = journals.find(volume);
    if (it == journals.end()) {
        opening.messages = {"Не вдалося відкрити том " + volume + ".", "Код помилки: 2 (no such volume)"};
        return opening;
    }
    opening.journal = std::make_unique<FakeJournalHandle>(it->second);
    return opening;
}

} // namespace tessaly::platform::fake
