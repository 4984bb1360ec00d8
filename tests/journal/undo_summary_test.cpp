/*
 * Checks the text that undo_summary makes of an UndoReport. When the single change tried was
 * undone, the text gives the bare file name and what was done with it; when it was not, the text
 * gives a count, the full path, the action and the reason. Each test fills one JournalEvent by
 * hand, puts it in the report's tried list and compares the complete string.
 */
#include "back_function/journal/undo_summary.hpp"

#include <gtest/gtest.h>

namespace tessaly::journal {
namespace {

struct OneChange {
    const char* action;
    const char* source;
    const char* destination; // empty: none
    const char* told;
};

class SingleUndo : public ::testing::TestWithParam<OneChange> {};

TEST_P(SingleUndo, NamesTheFileAndWhatWasDoneWithIt) {
    const OneChange& c = GetParam();
    JournalEvent e;
    e.action_type = c.action;
    e.src_path = c.source;
    // An empty string in the table leaves dest_path unset, which is not the same as a destination
    // that is present but empty.
    if (*c.destination) e.dest_path = c.destination;
    UndoReport report;
    report.tried = {e};
    report.undone = 1;
    EXPECT_EQ(undo_summary(report), c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, SingleUndo,
    ::testing::Values(
        OneChange{"created", "/home/alex/Desktop/desk_pic.jpg", "", "Moved to the trash: desk_pic.jpg"},
        OneChange{"deleted", "/home/alex/old budget.xlsx",
                  "/home/alex/.local/share/Trash/files/old budget.xlsx",
                  "Put back from the trash: old budget.xlsx"},
        OneChange{"moved", "/home/alex/Downloads/b.txt", "/home/alex/Data/b.txt", "Moved back: b.txt"},
        OneChange{"renamed", "C:\\Data\\c.txt", "C:\\Data\\d.txt", "Renamed back: d.txt -> c.txt"}),
    [](const ::testing::TestParamInfo<OneChange>& info) { return std::string(info.param.action); });

TEST(SingleUndoFailed, StillTellsTheCountAndWhy) {
    JournalEvent e;
    e.action_type = "created";
    e.src_path = "/home/alex/a.txt";
    UndoReport report;
    report.tried = {e};
    report.failure = "it is gone";
    EXPECT_EQ(undo_summary(report),
              "Undone: 0 of 1 change.\nNot undone: /home/alex/a.txt (created): it is gone.");
}

} // namespace
} // namespace tessaly::journal
