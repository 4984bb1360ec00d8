#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "back_function/renaming/renaming_engine.hpp"

namespace tessaly::renaming {

// A file of the batch and the name its template gives it.
struct NameWish {
    std::size_t outcome; // its place in the run's outcomes
    std::string own;     // its name now
    std::string joined;  // the new name without its extension
    std::string ext;
};

struct PlannedMove {
    std::size_t outcome;
    std::string from, to;
};

// Gives each wish its final name and marks clashes in its outcome: a name another file of the
// batch wants too, or one a file that is not renamed holds, takes the next free "_1", "_2"; a name
// that only a file of the batch leaving it holds is free, since the run moves that file first (or
// through a temporary name when the files form a cycle). A name over 255 bytes is refused.
// `on_disk` tells whether anything holds a name in the folder now.
std::vector<PlannedMove> plan_names(const std::vector<NameWish>& wishes, std::vector<RenameOutcome>& outcomes,
                                    const std::function<bool(const std::string&)>& on_disk);

} // namespace tessaly::renaming
