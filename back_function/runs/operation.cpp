/*
 * Translates operation kinds to their text names and back through one table, so a name that
 * kind_name takes from it is read back as the same kind.
 */
#include "back_function/runs/operation.hpp"

#include <array>
#include <utility>

namespace tessaly::runs {
namespace {

// A new kind needs a row here and a larger size; without its row, kind_name answers "unknown".
constexpr std::array<std::pair<OperationKind, std::string_view>, 9> NAMES{{
    {OperationKind::CreateFolder, "create_folder"},
    {OperationKind::Move, "move"},
    {OperationKind::Rename, "rename"},
    {OperationKind::Copy, "copy"},
    {OperationKind::Trash, "trash"},
    {OperationKind::Restore, "restore"},
    {OperationKind::Delete, "delete"},
    {OperationKind::RemoveFolder, "remove_folder"},
    {OperationKind::PlaceIcon, "place_icon"},
}};

} // namespace

std::string_view kind_name(OperationKind kind) {
    for (const auto& [k, name] : NAMES)
        if (k == kind) return name;
    return "unknown";
}

std::optional<OperationKind> kind_from_name(std::string_view name) {
    for (const auto& [k, n] : NAMES)
        if (n == name) return k;
    return std::nullopt;
}

} // namespace tessaly::runs
