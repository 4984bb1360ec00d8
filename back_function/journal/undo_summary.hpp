#pragma once

#include <optional>
#include <string>
#include <vector>

#include "back_function/journal/event_buffer.hpp"

namespace tessaly::journal {

// More rows than this in one undo ask first.
inline constexpr std::size_t UNDO_ROWS_WITHOUT_QUESTION = 10;

// The question to ask before undoing `chosen`, naming the count: when there are more than
// UNDO_ROWS_WITHOUT_QUESTION rows, or a row touches a path outside `home` (other programs' and
// other volumes' files). Nothing when the undo may go ahead unasked.
std::optional<std::string> undo_question(const std::vector<JournalEvent>& chosen, const std::string& home);

// What an undo did, for the window: a single change undone by what was done with it and the file's
// name ("Moved to the trash: a.jpg"); else the count undone and, on a failure, the file not undone
// and why, then the files not tried after it; after a stop, the files not tried. Names show
// undecodable bytes as U+FFFD.
std::string undo_summary(const UndoReport& report);

} // namespace tessaly::journal
