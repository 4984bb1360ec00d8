/*
 * Cleans up after moves between volumes that were stopped once the copy was complete but before
 * the source was deleted. It goes through the pending moves of recent incomplete runs, and deletes
 * a target only when the source is still the recorded file and both hold the same content. Each
 * deletion yields a line for the user.
 */
#include "back_function/runs/killed_moves.hpp"

#include <filesystem>

#include "back_function/common/console.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_store.hpp"

namespace tessaly::runs {

namespace {

// Only the newest runs can have left such a copy unnoticed: every run after them looked at the tree.
constexpr std::size_t RUNS_LOOKED_AT = 5;

} // namespace

// A copy on another volume cannot keep the file's identity, so size, modification time and kind
// stand in for it. This is a likeness, not proof.
bool copy_across_volumes(const platform::FileIdentity& now, const platform::FileIdentity& was) {
    return now.device != was.device && now.size == was.size && now.modified_ns == was.modified_ns &&
           now.directory == was.directory;
}

bool same_file_or_its_copy(const std::optional<platform::FileIdentity>& now,
                           const std::optional<platform::FileIdentity>& was) {
    return now && was && (now->same_file(*was) || copy_across_volumes(*now, *was));
}

std::vector<std::string> remove_copies_left_by_killed_moves(RunStore& store, const std::string& tool) {
    std::vector<std::string> lines;
    for (const auto& run : store.list_runs_uncounted(RUNS_LOOKED_AT, tool)) {
        if (run.state != RunState::Incomplete || run.undone_by) continue;
        for (const auto& op : store.operations(run.id)) {
            if (op.kind != OperationKind::Move || op.state != OperationState::Pending || !op.identity)
                continue;
            const auto source = platform::read_file_identity(common::to_path(op.source));
            const auto target = platform::read_file_identity(common::to_path(op.target));
            // The source must still be the very file the run recorded, or deleting the target
            // could remove the only copy.
            if (!source || !target || !source->same_file(*op.identity) || source->directory) continue;
            if (!copy_across_volumes(*target, *source)) continue;
            // The costly comparison comes last, once the cheap checks have passed, and settles
            // what equal size and time cannot.
            if (!common::same_content(common::to_path(op.source), common::to_path(op.target))) continue;
            std::error_code ec;
            // remove returns false without an error when nothing was there, so no line claims a
            // deletion that did not happen.
            if (!std::filesystem::remove(common::to_path(op.target), ec) || ec) continue;
            lines.push_back("Removed " + op.target + ", a whole copy of " + op.source + " that run " +
                            std::to_string(run.id) + " made before it was stopped; the file is at " +
                            op.source + " as before");
        }
    }
    return lines;
}

void tidy_after_killed_moves(RunStore* store, const std::string& tool,
                             const std::function<void(const std::string&)>& tell) {
    if (!store) return;
    try {
        for (const auto& line : remove_copies_left_by_killed_moves(*store, tool)) {
            if (tell)
                tell(line);
            else
                common::print_line(line);
        }
    } catch (const std::exception&) {
        // The run itself says what is wrong with the record.
    }
}

} // namespace tessaly::runs
