#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/run_plan.hpp"
#include "back_function/sorting/file_info.hpp"
#include "back_function/sorting/sorting_engine.hpp"

namespace tessaly::sorting {

// What a sorting run will do, worked out without doing it: the folders to make (structure first,
// then missing destinations), then the moves in the order the run makes them, each with the group
// that takes the file and why; the files that stay, and why.
struct SortPlan {
    runs::RunPlan plan;                // tool "sorting"
    config::Json folder_structure;     // the pairs, for the folder creator's lines when the run makes them
    std::size_t folder_operations = 0; // the plan's first operations, which make folders
    std::vector<std::pair<std::string, std::string>> destinations_to_create; // destination, group name
    std::optional<std::string> refusal;                                      // why the run would move nothing
    bool stopped = false; // the stop token ended the planning; such a plan is not run
};

// Works out the run that StartSorting makes with these arguments, reading the file system only.
// options.progress is told before each listed file a group tests.
SortPlan plan_sorting(const config::Json& folder_structure, const std::optional<std::string>& source_folder,
                      const config::Json& groups, const std::vector<Record>& fileDicts,
                      const SortOptions& options = {});

// Does what the plan says: makes the folders, writes the folder creator's lines, then moves the
// files, recording each operation in options.recorder. A file that changed since the plan, or
// whose name was taken meanwhile, stays where it is.
SortSummary run_sorting_plan(const SortPlan& plan, const SortOptions& options = {});

} // namespace tessaly::sorting
