// What the record of runs costs, on 10,000 files in ten subfolders sorted into one folder:
//   recorded: the sorting run with its record   vs  the same run without a record  (target <= 1.1)
//   undo:     working out and doing its undo    vs  the recorded run               (target <= 1.5)
// The plan is worked out before each timed run, as the page does before the user confirms.
// Each figure is the median of several rounds.
// Usage: bench_runs [WORK_DIR] [--rounds N]   (WORK_DIR is made, used and removed)
// BENCH_RUNS_STATE=DIR keeps the record in DIR instead, to see what the disk under it costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "back_function/sorting/folder_structure.hpp"
#include "back_function/sorting/sorting_plan.hpp"
#include "bench/result_line.hpp"

namespace fs = std::filesystem;
using tessaly::config::Json;
using Seconds = std::chrono::duration<double>;
namespace sorting = tessaly::sorting;
namespace runs = tessaly::runs;

namespace {

constexpr int kFiles = 10000;
constexpr int kFolders = 10;

void make_files(const fs::path& source) {
    fs::remove_all(source);
    for (int d = 0; d < kFolders; ++d) {
        // Names built by appending: g++ 12 warns falsely on "literal" + std::to_string at -O3.
        std::string folder_name = "d";
        folder_name += std::to_string(d);
        const fs::path folder = source / folder_name;
        fs::create_directories(folder);
        for (int i = d; i < kFiles; i += kFolders) {
            std::string name = "file_";
            name += std::to_string(i);
            name += ".dat";
            std::ofstream(folder / name) << i;
        }
    }
    // The writing back of the files made (and of those removed) is not the run's to pay for.
    ::sync();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - t0).count();
}

sorting::SortPlan plan_for(const std::string& source) {
    std::vector<sorting::Record> records;
    for (const auto& file : sorting::open_folder(source).value_or(std::vector<std::string>{}))
        records.push_back(sorting::get_file_info(file));
    const Json groups =
        Json::array({Json{{"name", "All"},
                          {"destination", tessaly::common::to_utf8(tessaly::common::to_path(source) / "All")},
                          {"criteria", Json::array()}}});
    return sorting::plan_sorting(sorting::folder_pairs(Json::parse(R"({"All": {}})"), source), source, groups,
                                 records);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    fs::path root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.starts_with("-") && root.empty()) {
            root = arg;
        } else {
            std::fprintf(stderr, "usage: bench_runs [WORK_DIR] [--rounds N]\n");
            return 2;
        }
    }
    if (root.empty())
        root = fs::temp_directory_path() / ("tessaly-bench-runs-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    const fs::path source = root / "src";
    const std::string source_text = tessaly::common::to_utf8(source);
    tessaly::common::ConsoleCapture quiet; // the folder creator's lines
    const char* state = std::getenv("BENCH_RUNS_STATE");
    runs::RunStore store(state ? fs::path(state) / "operations.sqlite" : root / "state/operations.sqlite");

    std::vector<double> bare, recorded, undone;
    const auto run_bare = [&] {
        make_files(source);
        const auto plan = plan_for(source_text);
        bare.push_back(timed([&] { sorting::run_sorting_plan(plan); }));
    };
    for (int r = 0; r < rounds; ++r) {
        // Taking turns at going first keeps the file system's state from favouring either.
        if (r % 2 == 0) run_bare();
        make_files(source);
        const auto plan = plan_for(source_text);
        std::optional<std::int64_t> run;
        recorded.push_back(timed([&] {
            runs::RunRecorder recorder(&store, "sorting", Json{{"source", source_text}});
            sorting::SortOptions options;
            options.recorder = &recorder;
            sorting::run_sorting_plan(plan, options);
            recorder.finish();
            run = recorder.run_id();
        }));
        if (!run) {
            tessaly::bench::print_failure("runs: sorting 10,000 files recorded", "the run was not recorded");
            return 1;
        }
        ::sync();
        std::size_t taken_back = 0;
        undone.push_back(timed([&] {
            const auto undo = runs::plan_undo(store, *run);
            if (undo.plan) taken_back = runs::execute_undo(store, *undo.plan).result.done;
        }));
        // Every move and the folder made.
        if (taken_back != kFiles + 1) {
            std::fprintf(stderr, "the undo took back %zu of %d operations\n", taken_back, kFiles + 1);
            tessaly::bench::print_failure("runs: undo of the recorded run",
                                          "the undo did not take everything back");
            return 1;
        }
        if (r % 2 == 1) run_bare();
    }
    fs::remove_all(root);

    std::printf("files: %d in %d folders, rounds: %d (medians)\n", kFiles, kFolders, rounds);
    std::printf("run, not recorded  %8.2f ms\nrun, recorded      %8.2f ms   ratio %.2f (target <= 1.1)\n"
                "its undo           %8.2f ms   ratio %.2f to the recorded run (target <= 1.5)\n",
                median(bare) * 1e3, median(recorded) * 1e3, median(recorded) / median(bare),
                median(undone) * 1e3, median(undone) / median(recorded));
    tessaly::bench::print_result("runs: sorting 10,000 files recorded (peer: the same run unrecorded)",
                                 median(recorded) * 1e3, median(bare) * 1e3, "ms", "ratio<=1.1");
    tessaly::bench::print_result("runs: undo of that run (peer: the recorded run)", median(undone) * 1e3,
                                 median(recorded) * 1e3, "ms", "ratio<=1.5");
    return 0;
}
