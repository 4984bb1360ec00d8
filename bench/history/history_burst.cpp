// The 100,000-creation burst of the journal benchmark (1,000 folders of 100 files) through the
// journal's own classification, storm muting and event buffer, once without the history and once
// with it (its file already open, as from the program's start); the process CPU of each, and
// whether the history recorded the burst in full (a row for every event the buffer took, and each
// storm mute's count in its summary row, nothing dropped). The same, for information, for a burst
// spread over 2,500 top-level folders of 40 files, which no storm mutes, so that every one of its
// 100,000 events reaches the history. In process, on recorded read buffers, so that it needs
// neither root nor a kernel journal.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "back_function/history/history_recorder.hpp"
#include "back_function/history/history_store.hpp"
#include "back_function/journal/classifier.hpp"
#include "bench/result_line.hpp"
#include "tests/journal/usn_bytes.hpp"

namespace {
using namespace tessaly;
using namespace std::chrono_literals;

class TableResolver : public journal::Resolver {
public:
    std::optional<std::string> resolve(std::uint64_t id) override {
        const auto it = paths.find(id);
        if (it == paths.end()) return std::nullopt;
        return it->second;
    }
    std::unordered_map<std::uint64_t, std::string> paths;
};

struct Burst {
    const char* name;
    bool gated;                                  // its figures have targets
    std::vector<std::vector<std::byte>> buffers; // as the reads deliver them, 64 KiB each
    TableResolver resolver;
    std::size_t creations = 0;
};

std::u16string ascii16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// `tops` top-level folders of `folders` subfolders of `files` files: folder and file creations.
Burst make_burst(const char* name, bool gated, int tops, int folders, int files) {
    Burst burst{name, gated, {}, {}, 0};
    std::uint64_t next_id = 1000;
    test::UsnBuffer buffer;
    // Stamped from now, 10 us apart (a second for the burst, as on a fast disk), so that the
    // history's retention keeps every row.
    const auto unix_now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::uint64_t stamp = (static_cast<std::uint64_t>(unix_now) + 11'644'473'600ull) * 10'000'000ull;
    const auto add = [&](std::uint64_t file_ref, std::uint64_t parent, const std::string& leaf, bool dir) {
        buffer.add(test::UsnRec{.file_ref = file_ref,
                                .parent_ref = parent,
                                .reason = journal::reason::FILE_CREATE_FLAG | journal::reason::CLOSE_FLAG,
                                .name = ascii16(leaf),
                                .timestamp = stamp,
                                .attributes = dir ? 0x10u : 0x20u});
        stamp += 100;
        ++burst.creations;
        if (buffer.bytes().size() > 60'000) {
            burst.buffers.push_back(buffer.bytes());
            buffer = test::UsnBuffer();
        }
    };
    for (int t = 0; t < tops; ++t) {
        const std::uint64_t top = next_id++;
        // At the top of the volume, as the journal benchmark makes its burst folder.
        const std::string top_path = "/tessaly-burst-" + std::to_string(t);
        burst.resolver.paths[top] = top_path;
        for (int d = 0; d < folders; ++d) {
            const std::uint64_t dir = next_id++;
            const std::string leaf = folders == 1 ? "" : "bf_dir" + std::to_string(d);
            const std::string dir_path = leaf.empty() ? top_path : top_path + "/" + leaf;
            burst.resolver.paths[dir] = dir_path;
            if (!leaf.empty()) add(dir, top, leaf, true);
            for (int f = 0; f < files; ++f)
                add(next_id++, dir, "bf_" + std::to_string(d * files + f) + ".txt", false);
        }
    }
    burst.buffers.push_back(buffer.bytes());
    return burst;
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double cpu = 0;
    std::size_t events = 0;     // taken by the buffer
    std::int64_t accounted = 0; // rows of the burst's events plus the counts of its mutes
    std::int64_t dropped = 0;
};

// The journal's path: each read buffer classified, each event into the buffer; with `file`,
// the history records what the buffer takes and the mutes, until it has written everything.
Run run(Burst& burst, const std::filesystem::path& file) {
    Run result;
    journal::EventBuffer buffer;
    std::shared_ptr<history::HistoryRecorder> recorder;
    if (!file.empty()) {
        history::HistoryRecorder::Options options;
        options.file = file;
        recorder = std::make_shared<history::HistoryRecorder>(options);
        // Open, as it is from the program's start, before a burst comes.
        recorder->flush(std::chrono::seconds(10));
        buffer.set_observer(recorder);
    }
    const double start = process_cpu_seconds();
    {
        journal::Classifier classifier(
            journal::PathConventions::for_mount("/"), burst.resolver,
            [&](journal::JournalEvent&& e) {
                ++result.events;
                buffer.add_event(std::move(e), false);
                return true;
            },
            journal::system_clock(), "Drive-/", false);
        if (recorder) classifier.set_observer(recorder);
        for (const auto& bytes : burst.buffers)
            classifier.process_read_buffer(bytes);
    }
    buffer.set_observer(nullptr);
    recorder.reset(); // writes what it holds, the mutes not yet over with their counts so far
    result.cpu = process_cpu_seconds() - start;
    if (!file.empty()) {
        history::HistoryStore store(file, history::HistoryStore::Access::Read);
        store.search({.limit = 1'000'000}, [&](history::HistoryRow&& row) {
            if (row.kind == history::KIND_DROPPED)
                result.dropped += row.count;
            else if (row.kind == history::KIND_MUTED)
                result.accounted += row.count;
            else if (row.src.find("tessaly-burst-") != std::string::npos)
                ++result.accounted;
            return true;
        });
    }
    return result;
}

} // namespace

int main() {
    using bench::print_result;
    bool ok = true;
    Burst bursts[] = {make_burst("the journal's burst", true, 1, 1000, 100),
                      make_burst("a burst no storm mutes", false, 2500, 1, 40)};
    char pattern[] = "/tmp/tessaly-history-burst-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 2;
    const std::filesystem::path dir = made;
    for (auto& burst : bursts) {
        // The best of five of each, as on a shared machine a run can lose its CPU to others.
        Run without, with;
        without.cpu = with.cpu = 1e9;
        for (int round = 0; round < 5; ++round) {
            const Run plain = run(burst, {});
            if (plain.cpu < without.cpu) without = plain;
            const auto file =
                dir / (std::string(burst.name).substr(0, 5) + std::to_string(round) + ".sqlite");
            const Run recorded = run(burst, file);
            if (recorded.cpu < with.cpu) with = recorded;
        }
        std::printf("%s: %zu creations, %zu events into the buffer; history accounts for %lld, dropped %lld; "
                    "CPU %.3f s without the history, %.3f s with it\n",
                    burst.name, burst.creations, without.events, static_cast<long long>(with.accounted),
                    static_cast<long long>(with.dropped), without.cpu, with.cpu);
        const std::string name = burst.name;
        // The targets are the journal's burst's; the burst no storm mutes is shown beside it.
        const auto target = [&](const char* t) { return burst.gated ? std::string(t) : std::string("-"); };
        print_result("history, " + name + ": creations recorded (in rows or mute counts)",
                     double(with.accounted), double(burst.creations), "events", target("ratio==1"));
        print_result("history, " + name + ": events not recorded", double(with.dropped), std::nullopt,
                     "events", target("ours==0"));
        print_result("history, " + name + ": CPU (peer: the journal without the history)", with.cpu,
                     without.cpu, "s", target("ratio<=1.2"));
        if (burst.gated)
            ok = ok && with.accounted == std::int64_t(burst.creations) && with.dropped == 0 &&
                 with.cpu <= 1.2 * without.cpu;
    }
    std::filesystem::remove_all(dir);
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
