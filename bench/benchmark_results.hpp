#pragma once
// The usual console output of a Google Benchmark program, plus the figures of each benchmark kept
// for RESULT lines once all have run: the median when repetitions were asked for, else the one run.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/result_line.hpp"

namespace tessaly::bench {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: the RESULT lines must stay clean when the output is read back.
    CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) {
                errors_.insert_or_assign(run.run_name.function_name, run.error_message);
                continue;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // Aggregates come after the repetitions, so the median replaces them.
            runs_.insert_or_assign(run.run_name.function_name, run);
        }
    }

    const Run* find(const std::string& name) const {
        const auto it = runs_.find(name);
        return it == runs_.end() ? nullptr : &it->second;
    }

    // Wall time of one iteration in microseconds.
    std::optional<double> micros(const std::string& name) const {
        const Run* run = find(name);
        if (!run) return std::nullopt;
        return run->GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run->time_unit) * 1e6;
    }

    std::optional<double> counter(const std::string& name, const std::string& key) const {
        const Run* run = find(name);
        if (!run) return std::nullopt;
        const auto it = run->counters.find(key);
        if (it == run->counters.end()) return std::nullopt;
        return it->second.value;
    }

    // Why a benchmark gave no figure: its own error, or that it did not run at all.
    std::string missing_reason(const std::string& name) const {
        const auto it = errors_.find(name);
        return it != errors_.end() ? it->second : "did not run";
    }

private:
    std::map<std::string, Run> runs_;
    std::map<std::string, std::string> errors_;
};

// Runs the benchmarks named on the command line (all by default) with the collecting reporter.
// Returns false for a bad argument.
inline bool run_benchmarks(int argc, char** argv, CollectingReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace tessaly::bench
