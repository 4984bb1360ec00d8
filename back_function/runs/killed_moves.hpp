#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.hpp"

namespace tessaly::runs {

class RunStore;

// A copy across volumes keeps the size and the modification time but not the file's number: a
// file with these on another volume is taken for the copy a move made of `was`.
bool copy_across_volumes(const platform::FileIdentity& now, const platform::FileIdentity& was);

// `now` is the file `was`, or the copy a move made of it across volumes.
bool same_file_or_its_copy(const std::optional<platform::FileIdentity>& now,
                           const std::optional<platform::FileIdentity>& was);

// A move across volumes killed between its verified copy and the removal of its source leaves
// the file whole under both names, and every later run would leave it in place, its name taken.
// For the latest runs of `tool` that ended so, removes each such copy (the same content, the
// source still the file the run meant to move), so that the file exists once again. Returns a
// line for each copy removed. Throws when the record cannot be read.
std::vector<std::string> remove_copies_left_by_killed_moves(RunStore& store, const std::string& tool);

// The same before a run of `tool` is worked out, each line told through `tell` (the console when
// empty); a record that cannot be read only means there is nothing to tidy. `store` may be null.
void tidy_after_killed_moves(RunStore* store, const std::string& tool,
                             const std::function<void(const std::string&)>& tell = {});

} // namespace tessaly::runs
