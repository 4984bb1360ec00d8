// The journal engine on recorded buffers: parsing against memcpy, classification, buffer insertion.
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "back_function/journal/classifier.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "back_function/journal/usn_format.hpp"
#include "bench/benchmark_results.hpp"

namespace {
using namespace tessaly::journal;

// Appends the raw bytes of a value in the machine's own byte order, so on a little-endian machine
// the fields come out as the on-disk record has them.
void put(std::vector<std::byte>& out, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::byte*>(p);
    out.insert(out.end(), b, b + n);
}

// One USN_RECORD_V2 with an ASCII name, as the file system writes it.
void add_record(std::vector<std::byte>& out, std::uint64_t file_ref, std::uint64_t parent_ref,
                std::uint32_t reason, const std::string& name, std::uint64_t timestamp) {
    const std::size_t start = out.size();
    // The fixed header takes 60 bytes and each name character two, rounded up to a multiple of 8
    // so that the next record starts aligned. An 8-character name gives 60 + 16 = 76, stored as
    // 80.
    const std::uint32_t length = static_cast<std::uint32_t>((60 + 2 * name.size() + 7) / 8 * 8);
    const std::uint16_t major = 2, minor = 0, name_length = static_cast<std::uint16_t>(2 * name.size()),
                        name_offset = 60;
    // The record's own offset in the buffer serves as its USN, so the numbers rise from record to
    // record.
    const std::uint64_t usn = start;
    const std::uint32_t zero = 0, attributes = 0x20;
    // The order and widths of these writes are the record layout: they add up to the 60 bytes that
    // name_offset promises, so a field added or resized here must change both that and the length.
    put(out, &length, 4);
    put(out, &major, 2);
    put(out, &minor, 2);
    put(out, &file_ref, 8);
    put(out, &parent_ref, 8);
    put(out, &usn, 8);
    put(out, &timestamp, 8);
    put(out, &reason, 4);
    put(out, &zero, 4);
    put(out, &zero, 4);
    put(out, &attributes, 4);
    put(out, &name_length, 2);
    put(out, &name_offset, 2);
    for (char c : name) {
        // Going through unsigned char keeps a byte above 127 from being sign-extended into a wrong
        // UTF-16 unit.
        const std::uint16_t u = static_cast<unsigned char>(c);
        put(out, &u, 2);
    }
    // Fills the alignment gap after the name with zero bytes, so the record really occupies the
    // length it declares.
    out.resize(start + length);
}

// A read buffer of realistic traffic: creations with their data and close records, renames, deletions,
// names of 8 to 40 characters, spread over many folders.
std::vector<std::byte> realistic_buffer(std::size_t target_bytes, std::size_t* records = nullptr) {
    // The fixed seed makes calls with the same size return the same bytes within one build, so the
    // parser and memcpy are timed on identical data.
    std::mt19937 rng(42);
    std::vector<std::byte> out;
    out.reserve(target_bytes + 256);
    const std::uint64_t next_usn = 1;
    // A journal read starts with the 8-byte next USN; records follow from offset 8, where the
    // parsing loop begins.
    put(out, &next_usn, 8);
    std::uint64_t file = 1'000'000;
    std::uint64_t stamp = 133'500'000'000'000'000ull;
    std::size_t count = 0;
    const char* words[] = {"report", "IMG_",  "invoice",           "notes",
                           "build",  "photo", "Quarterly summary", "draft"};
    const char* exts[] = {".docx", ".jpg", ".pdf", ".txt", ".o", ".png", ".xlsx", ".md"};
    // The size is checked once per round, and a round can add three records of up to 144 bytes.
    // The result may therefore pass the target, but by less than the 256 spare bytes reserved
    // above.
    while (out.size() + 200 < target_bytes) {
        const std::uint64_t parent = 100 + rng() % 400;
        std::string name = std::string(words[rng() % 8]) + std::to_string(rng() % 100000);
        // Pads with 'x' up to 36 characters. The longest stem is 17 + 5 = 22, so this lengthens a
        // name or leaves it alone and doesn't cut it.
        name.resize(std::min<std::size_t>(name.size() + rng() % 20, 36), 'x');
        name += exts[rng() % 8];
        stamp += 1000;
        // Half the rounds are creations of three records, a quarter renames of two and a quarter
        // deletions of one, about 2.25 records a round.
        switch (rng() % 4) {
        case 0:
        case 1:
            add_record(out, ++file, parent, reason::FILE_CREATE_FLAG, name, stamp);
            add_record(out, file, parent, reason::FILE_CREATE_FLAG | reason::DATA_EXTEND_FLAG, name, stamp);
            add_record(out, file, parent,
                       reason::FILE_CREATE_FLAG | reason::DATA_EXTEND_FLAG | reason::CLOSE_FLAG, name, stamp);
            count += 3;
            break;
        case 2:
            add_record(out, ++file, parent, reason::RENAME_OLD_NAME_FLAG, name, stamp);
            // The same file reference ties this to the old-name record before it. The parent is
            // drawn again, so most renames are also moves to another folder.
            add_record(out, file, 100 + rng() % 400, reason::RENAME_NEW_NAME_FLAG, "new_" + name, stamp);
            count += 2;
            break;
        default:
            add_record(out, ++file, parent, reason::FILE_DELETE_FLAG | reason::CLOSE_FLAG, name, stamp);
            count += 1;
        }
    }
    if (records) *records = count;
    return out;
}

constexpr std::size_t EIGHT_MIB = 8 * 1024 * 1024;

void BM_ParseUsnBuffer(benchmark::State& state) {
    const auto buffer = realistic_buffer(EIGHT_MIB);
    for (auto _ : state) {
        std::size_t offset = 8, n = 0;
        while (offset < buffer.size()) {
            auto [record, length] = parse_usn_record(buffer, offset);
            if (!record) break;
            offset += length;
            // Makes the parsed field count as used, so the compiler can't drop the parsing.
            benchmark::DoNotOptimize(record->file_ref);
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ParseUsnBuffer)->Unit(benchmark::kMillisecond);

void BM_MemcpyUsnBuffer(benchmark::State& state) {
    const auto buffer = realistic_buffer(EIGHT_MIB);
    // Allocated and zeroed before timing, so the loop measures copying and not the first touch of
    // fresh pages.
    std::vector<std::byte> copy(buffer.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), buffer.data(), buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_MemcpyUsnBuffer)->Unit(benchmark::kMillisecond);

// Answers from memory, which keeps file system lookups out of the classification time. Its ids 100
// to 499 are exactly the parents realistic_buffer draws; file references start above 1,000,000 and
// get nullopt. Id 100 gives user2, since 100 % 7 is 2.
class TableResolver : public Resolver {
public:
    TableResolver() {
        for (std::uint64_t id = 100; id < 500; ++id)
            paths[id] =
                "C:\\Users\\user" + std::to_string(id % 7) + "\\Documents\\Project " + std::to_string(id);
    }
    std::optional<std::string> resolve(std::uint64_t id) override {
        auto it = paths.find(id);
        if (it == paths.end()) return std::nullopt;
        return it->second;
    }
    std::unordered_map<std::uint64_t, std::string> paths;
};

// Moves 21 ms per record, so no 50 events ever fall within a second and nothing is muted.
class SteppingClock : public Clock {
public:
    // Only wall() advances the time; steady() repeats the last value. Fifty steps make 1.05 s,
    // just over the second.
    double wall() override { return now += 0.021; }
    double steady() override { return now; }
    double now = 1'700'000'000.0;
};

void BM_ClassifyReadBuffers(benchmark::State& state) {
    std::size_t records = 0;
    const auto buffer = realistic_buffer(1024 * 1024, &records);
    TableResolver resolver;
    SteppingClock clock;
    std::size_t events = 0;
    // Built once, so its state carries over from one pass of the buffer to the next. The callback
    // holds events by reference, which is declared earlier and so outlives the classifier.
    Classifier classifier(
        PathConventions::for_windows(), resolver,
        [&](JournalEvent&& e) {
            benchmark::DoNotOptimize(e.src_path.data());
            ++events;
            return true;
        },
        clock, "Drive-C", false);
    for (auto _ : state)
        classifier.process_read_buffer(buffer);
    // The rate counts journal records read, not events produced; events_per_buffer shows how many
    // events came of them.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
    state.counters["events_per_buffer"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClassifyReadBuffers)->Unit(benchmark::kMillisecond);

void BM_AddEventToAFullBuffer(benchmark::State& state) {
    EventBuffer buffer;
    JournalEvent e;
    e.timestamp = "15-12-26 09:30:05";
    e.action_type = "renamed";
    e.src_path = "C:\\Users\\user1\\Documents\\Quarterly report draft.docx";
    e.dest_path = "C:\\Users\\user1\\Documents\\Quarterly report.docx";
    double t = 1'700'000'000.0;
    // These 50 adds fill the buffer before timing starts. The time keeps rising by one second per
    // event, here and in the timed loop, so no two events share an exact_time.
    for (int i = 0; i < 50; ++i) {
        e.exact_time = t++;
        buffer.add_event(e, false);
    }
    for (auto _ : state) {
        e.exact_time = t++;
        buffer.add_event(e, false);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_AddEventToAFullBuffer)->Unit(benchmark::kMicrosecond);

} // namespace

// Runs the benchmarks first, then turns the collected figures into result lines. A figure that is
// absent gives a FAIL line and the others are still printed; the exit code is 2 only when the run
// itself fails.
int main(int argc, char** argv) {
    using tessaly::bench::print_failure;
    using tessaly::bench::print_result;
    tessaly::bench::CollectingReporter runs;
    if (!tessaly::bench::run_benchmarks(argc, argv, runs)) return 2;

    // The target is on our own figure, 1 GB/s with GB as 10^9 bytes; memcpy only supplies the
    // ratio. If both figures are absent, the reason given is the parser's.
    const char* parse = "journal: parse_usn_record over 8 MiB (peer: memcpy)";
    const auto parsed = runs.counter("BM_ParseUsnBuffer", "bytes_per_second");
    const auto copied = runs.counter("BM_MemcpyUsnBuffer", "bytes_per_second");
    if (parsed && copied)
        print_result(parse, *parsed / 1e9, *copied / 1e9, "GB/s", "ours>=1");
    else
        print_failure(parse, runs.missing_reason(parsed ? "BM_MemcpyUsnBuffer" : "BM_ParseUsnBuffer"));

    const char* classify = "journal: classification, stub resolver";
    if (const auto rate = runs.counter("BM_ClassifyReadBuffers", "items_per_second"))
        print_result(classify, *rate, std::nullopt, "records/s", "ours>=1000000");
    else
        print_failure(classify, runs.missing_reason("BM_ClassifyReadBuffers"));

    const char* add = "journal: add an event to a full buffer";
    if (const auto us = runs.micros("BM_AddEventToAFullBuffer"))
        print_result(add, *us, std::nullopt, "us", "ours<5");
    else
        print_failure(add, runs.missing_reason("BM_AddEventToAFullBuffer"));
    return 0;
}
