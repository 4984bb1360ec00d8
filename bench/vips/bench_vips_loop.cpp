// One pass of the monitoring loop over 1,000 tracked files of which none is due: the loop wakes
// every second, so this is its whole idle cost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "back_function/vips/monitor.hpp"
#include "bench/benchmark_results.hpp"

namespace {

// Fills a monitor with 1,000 records, lets one untimed pass check them, then times passes under a
// clock that never reaches the next due time.
void IdlePassOverThousandFiles(benchmark::State& state) {
    double now = 1000.0;
    std::size_t calls = 0;
    tessaly::vips::MonitorOptions options;
    options.config_file = "/nonexistent-folder/vips_config.json";
    // The monitor reads the local variable by reference, so changing now moves its time without
    // any waiting.
    options.clock = [&now] { return now; };
    // Stands in for the real backup: it copies nothing and only counts, which is how the check at
    // the end learns that a file was due.
    options.backup = [&calls](const std::string&, const std::string&, const std::string&, std::stop_token) {
        ++calls;
        return std::vector<std::string>{};
    };
    tessaly::vips::Monitor monitor(options);
    const char* frequencies[] = {"Every 5 sec", "Every 1 min", "Every 10 mins", "Every 1 hour",
                                 "Every 24 hours"};
    monitor.with_files([&](tessaly::vips::Json& files) {
        for (int i = 0; i < 1000; ++i) {
            const std::string path =
                "/home/user/Documents/projects/important/file_" + std::to_string(i) + ".docx";
            auto record = tessaly::vips::new_record(path);
            // The index runs from 1 to 4, so "Every 5 sec" is never picked: i = 0 gives "Every 1
            // min", i = 3 gives "Every 24 hours", and each of the four gets 250 files.
            record["frequency"] = frequencies[1 + i % 4]; // a minute or longer
            for (int h = 0; h < 50; ++h)
                record["history"].push_back("Знайдено зміни у '" + path +
                                            "'. Створено копію: '/home/user/b/x.docx'");
            files[path] = record;
        }
    });
    tessaly::vips::LoopState loop;
    monitor.run_pass(loop); // the first pass checks every file
    // Calls made by the first pass are expected and must not trip the check after the loop.
    calls = 0;
    for (auto _ : state) {
        now += 1.0; // the loop's one-second step
        // The first pass ran at 1000, so the clock stays between 1001 and 1059, at most 59 s later
        // and under the shortest interval of 60 s. After 1059 it goes back to 1001.
        if (now > 1059.0) now = 1001.0;
        monitor.run_pass(loop);
    }
    if (calls != 0) state.SkipWithError("a file was due");
}
BENCHMARK(IdlePassOverThousandFiles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    tessaly::bench::CollectingReporter runs;
    if (!tessaly::bench::run_benchmarks(argc, argv, runs)) return 2;
    const char* measure = "vips: loop pass, 1,000 tracked files, none due";
    // The target of 1,000 us is a thousandth of the loop's one-second step.
    if (const auto us = runs.micros("IdlePassOverThousandFiles"))
        tessaly::bench::print_result(measure, *us, std::nullopt, "us", "ours<1000");
    else
        tessaly::bench::print_failure(measure, runs.missing_reason("IdlePassOverThousandFiles"));
    return 0;
}
