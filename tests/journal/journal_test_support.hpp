#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "back_function/journal/classifier.hpp"
#include "tests/journal/usn_bytes.hpp"

namespace tessaly::test {

// Answers file IDs from a table and counts the questions.
class StubResolver : public journal::Resolver {
public:
    std::optional<std::string> resolve(std::uint64_t id) override {
        ++calls;
        auto it = paths.find(id);
        if (it == paths.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::uint64_t, std::string> paths;
    int calls = 0;
};

// Both clocks move together, only when the test says so.
class FakeClock : public journal::Clock {
public:
    explicit FakeClock(double start = 1'700'000'000.0) : now(start) {}
    double wall() override { return now; }
    double steady() override { return now; }
    void advance(double seconds) { now += seconds; }
    double now;
};

// A classifier over a stub resolver and a fake clock that collects its events.
struct ClassifierRig {
    explicit ClassifierRig(journal::PathConventions conv = journal::PathConventions::for_windows(),
                           bool debug = false)
        : classifier(
              std::move(conv), resolver,
              [this](journal::JournalEvent&& e) {
                  events.push_back(std::move(e));
                  return true;
              },
              clock, "Drive-C", debug) {}

    // One read buffer of records, stamped with the fake clock's time unless they carry their own.
    void read(std::vector<UsnRec> records) {
        UsnBuffer buf;
        for (auto& r : records) {
            if (r.timestamp == UsnRec{}.timestamp) r.timestamp = filetime(clock.now);
            buf.add(r);
        }
        classifier.process_read_buffer(buf.bytes());
    }

    StubResolver resolver;
    FakeClock clock;
    std::vector<journal::JournalEvent> events;
    journal::Classifier classifier;
};

} // namespace tessaly::test
