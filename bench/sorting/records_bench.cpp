// In-process cost of the sorting page's folder load: listing a folder and building every file's
// property record. compare.sh measures the same through tessaly-cli against other tools.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "back_function/common/paths.hpp"
#include "back_function/media/isolated_tracks.hpp"
#include "back_function/sorting/file_info.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "bench/benchmark_results.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaly;

// Appending to one string serves the folder names and, with ".txt" added by the caller, the file
// names: ("d", 7) gives "d7".
std::string numbered(const char* stem, int n) {
    std::string s = stem;
    s += std::to_string(n);
    return s;
}

// Builds the input trees under a randomly named temporary folder and deletes them when destroyed.
// "media" holds 1,000 copies of the fixture samples, "plain" holds 10,000 tiny text files, and the
// benchmarks only read them.
class Folders {
public:
    Folders() {
        media::set_probe_executable(TESSALY_MEDIA_PROBE); // tracks are read in the probe, as in the program
        std::string name = "tessaly-bench-";
        name += std::to_string(std::random_device{}());
        root_ = fs::temp_directory_path() / name;
        std::vector<fs::path> samples;
        for (const auto& e : fs::directory_iterator(fs::path(TESSALY_FIXTURES_DIR) / "media"))
            if (e.is_regular_file()) samples.push_back(e.path()); // not damaged/
        // n counts copies across all the sets. With 30 samples, sets 0 to 32 take 990 files, set
        // 33 takes the last 10, and the next test of n ends both loops.
        for (int n = 0, set = 0; n < 1000; ++set) {
            const auto dir = root_ / "media" / numbered("set", set);
            fs::create_directories(dir);
            for (const auto& s : samples) {
                if (n++ >= 1000) break;
                // Copies keep their sample's name, and copy_file fails on an existing target, so
                // each round of the samples needs a folder of its own.
                fs::copy_file(s, dir / s.filename());
            }
        }
        for (int d = 0; d < 100; ++d) {
            const auto dir = root_ / "plain" / numbered("d", d);
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f)
                std::ofstream(dir / (numbered("file", f) + ".txt")) << f << '\n';
        }
    }
    ~Folders() {
        // The error_code form keeps a failed clean-up from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string media() const { return common::to_utf8(root_ / "media"); }
    std::string plain() const { return common::to_utf8(root_ / "plain"); }

private:
    fs::path root_;
};

const Folders& folders() {
    // Built on the first call and shared by the benchmarks, so the trees are made once per process
    // and removed at normal exit.
    static Folders f;
    return f;
}

void load(benchmark::State& state, const std::string& folder) {
    std::size_t files = 0;
    for (auto _ : state) {
        std::vector<sorting::Record> records;
        // A folder that cannot be listed counts as empty, so the "files" counter shows 0 instead
        // of the run crashing.
        for (const auto& path : sorting::open_folder(folder).value_or(std::vector<std::string>{})) {
            auto r = sorting::get_file_info(path);
            // Files that yield an empty record are left out, so "files" counts records built, not
            // paths listed.
            if (!r.empty()) records.push_back(std::move(r));
        }
        files = records.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["files"] = static_cast<double>(files);
    // The rate multiplies files by iterations and divides by the time; kInvert turns that into
    // seconds per file. Ten passes over 1,000 files in 2 s give 5,000 files a second, inverted to
    // 0.0002 s, or 200 us.
    state.counters["per_file_us"] =
        benchmark::Counter(static_cast<double>(files),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RecordsOf1000MediaFiles(benchmark::State& state) {
    load(state, folders().media());
}
void BM_RecordsOf10000PlainFiles(benchmark::State& state) {
    load(state, folders().plain());
}
// Lists without building records, so the gap to BM_RecordsOf10000PlainFiles is the cost of the
// records themselves.
void BM_ListingOf10000PlainFiles(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(sorting::open_folder(folders().plain()));
}

BENCHMARK(BM_RecordsOf1000MediaFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsOf10000PlainFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingOf10000PlainFiles)->Unit(benchmark::kMillisecond);

} // namespace

// The in-process figures have no peer and no target of their own; compare.sh holds those.
int main(int argc, char** argv) {
    tessaly::bench::CollectingReporter runs;
    if (!tessaly::bench::run_benchmarks(argc, argv, runs)) return 2;
    // The first of each pair must match the registered function's name, since the result is looked
    // up by it.
    const std::pair<const char*, const char*> figures[] = {
        {"BM_RecordsOf1000MediaFiles", "sorting: 1,000 media files, in process"},
        {"BM_RecordsOf10000PlainFiles", "sorting: 10,000 plain files, in process"},
        {"BM_ListingOf10000PlainFiles", "sorting: listing 10,000 plain files, in process"}};
    for (const auto& [name, measure] : figures) {
        // Microseconds become milliseconds here, so 250,000 is printed as 250.
        if (const auto us = runs.micros(name))
            tessaly::bench::print_result(measure, *us / 1e3, std::nullopt, "ms", "-");
        else
            tessaly::bench::print_failure(measure, runs.missing_reason(name));
    }
    return 0;
}
