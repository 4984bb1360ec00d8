/*
 * Builds the two texts shown around an undo: the question to ask first and the report of what
 * happened. Both take plain data and return strings, so they hold no state and touch no files. The
 * report reads UndoReport as an ordered list: the first `undone` entries of `tried` succeeded, and
 * the entry after them is the failure or, after a stop, the first one left alone. Names pass
 * through display_text before they enter a text.
 */
#include "back_function/journal/undo_summary.hpp"

#include <string_view>

#include "back_function/common/utf8.hpp"

namespace tessaly::journal {

namespace {

// A match must end at a component boundary: "/home/u" holds "/home/u/a" but not "/home/u2/a".
// Trailing slashes are trimmed first, except from the root itself. An empty folder holds nothing,
// so without a known home each row counts as outside.
bool under(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    return !folder.empty() && path.starts_with(folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
}

std::string rows(std::size_t n) {
    std::string text = std::to_string(n);
    text += n == 1 ? " change" : " changes";
    return text;
}

// The path the undo acts on: where the file is now.
const std::string& current_path(const JournalEvent& e) {
    return e.action_type != "created" && e.dest_path && !e.dest_path->empty() ? *e.dest_path : e.src_path;
}

std::string undone_file_name(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return common::display_text(slash == std::string::npos ? path : path.substr(slash + 1));
}

// One change undone is named, so that the user sees which file it was.
std::string one_undone_text(const JournalEvent& e) {
    const std::string now = undone_file_name(current_path(e));
    if (e.action_type == "created") return "Moved to the trash: " + now;
    if (e.action_type == "deleted") return "Put back from the trash: " + undone_file_name(e.src_path);
    if (e.action_type == "renamed") return "Renamed back: " + now + " -> " + undone_file_name(e.src_path);
    return "Moved back: " + now;
}

} // namespace

std::optional<std::string> undo_question(const std::vector<JournalEvent>& chosen, const std::string& home) {
    std::size_t outside = 0;
    // A row counts once even when both of its paths lie outside.
    for (const auto& e : chosen)
        if (!under(e.src_path, home) || (e.dest_path && !e.dest_path->empty() && !under(*e.dest_path, home)))
            ++outside;
    // Ten rows inside the home folder pass unasked; eleven ask.
    if (chosen.size() <= UNDO_ROWS_WITHOUT_QUESTION && outside == 0) return std::nullopt;
    // Appended piece by piece: g++ 12 warns falsely on "literal" + string here.
    std::string text = "Undo ";
    text.append(rows(chosen.size())).append("?");
    if (outside > 0)
        text.append("\n")
            .append(std::to_string(outside))
            .append(outside == 1 ? " of them lies" : " of them lie")
            .append(" outside your home folder and may belong to other programs.");
    return text;
}

std::string undo_summary(const UndoReport& report) {
    const std::size_t total = report.tried.size();
    if (total == 0) return "Nothing to undo: the selected rows are no longer in the log.";
    if (total == 1 && report.undone == 1) return one_undone_text(report.tried.front());
    std::string text = "Undone: ";
    if (report.undone == total) return text.append(rows(total)).append(".");
    text.append(std::to_string(report.undone)).append(" of ").append(rows(total)).append(".");
    if (report.stopped) {
        text += "\nStopped before these:";
        for (std::size_t i = report.undone; i < total; ++i)
            text += "\n  " + common::display_text(current_path(report.tried[i]));
        return text;
    }
    // In range as long as undone does not exceed total, since equality returned above. With 5
    // tried and 2 undone, entry 2 failed and entries 3 and 4 were not tried.
    const JournalEvent& failed = report.tried[report.undone];
    text += "\nNot undone: " + common::display_text(current_path(failed)) + " (" + failed.action_type +
            "): " + (report.failure.empty() ? std::string("it failed") : report.failure) + ".";
    if (report.undone + 1 < total) {
        text += "\nNot tried after that failure:";
        for (std::size_t i = report.undone + 1; i < total; ++i)
            text += "\n  " + common::display_text(current_path(report.tried[i]));
    }
    return text;
}

} // namespace tessaly::journal
