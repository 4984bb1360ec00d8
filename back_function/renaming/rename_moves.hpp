#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "back_function/renaming/rename_plan.hpp"

namespace tessaly::runs {
class RunRecorder;
}

namespace tessaly::renaming {

struct MoveEvents {
    std::function<void(const PlannedMove&)> renamed;
    // `now_at` is the name the file has after the failure (its own, or where it was kept).
    std::function<void(const PlannedMove&, const std::string& detail, const std::string& now_at)> failed;
    std::function<void(const PlannedMove&)> not_done; // the stop came first
};

// The prefix of the hidden names a file passes through when the moves form a cycle.
inline constexpr const char* TEMPORARY_PREFIX = ".tessaly-rename-";

// Carries out the planned moves inside `dir` so that none fails on order: a move waits until the
// file holding its new name has left it, and a cycle (a->b, b->a) is opened by moving one file to
// a hidden temporary name first. Every rename goes through `recorder`, so an undo takes the run
// back step by step, a crash included. A file never ends at a temporary name while another name is
// free: when its last step fails it goes back to its own name or to the next free numbered name.
// The stop token is looked at only while no file is at a temporary name. Returns whether it stopped.
bool carry_out_moves(const std::filesystem::path& dir, const std::vector<PlannedMove>& moves,
                     const RenameFile& rename, runs::RunRecorder* recorder, const std::stop_token& stop,
                     const MoveEvents& events);

} // namespace tessaly::renaming
