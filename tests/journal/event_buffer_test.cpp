/*
 * These tests pin down how a journal buffer orders, numbers, prints, drops and deletes events, and
 * how listed events are undone on disk. Events built by small helpers go into an EventBuffer, and
 * the tests read them back through snapshots, whose event_id values are then handed to deletion or
 * undo. The undo tests put real files in a temporary folder and compare three results: the
 * returned value, the files left behind and the captured console text. Further cases check when an
 * undo asks first, how a stop in the middle is reported and recorded, and how the system trash
 * receives a file.
 */
#include "back_function/journal/event_buffer.hpp"
#include "back_function/journal/undo_summary.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "platform/fake/recycle_bin_fake.hpp"
#include "platform/recycle_bin.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::journal {
namespace {
namespace fs = std::filesystem;

// Builds an event whose file_id is the time times ten, cut to a whole number: 1.5 gives 15 and
// 2.25 gives 22. The printed text in the tests below relies on this. The defaults describe a
// creation, which has no destination.
JournalEvent event(double exact_time, std::string src = "C:\\a.txt", std::string action = "created",
                   std::optional<std::string> dest = std::nullopt) {
    JournalEvent e;
    e.timestamp = "01-01-70 00:00:00";
    e.action_type = std::move(action);
    e.src_path = std::move(src);
    e.dest_path = std::move(dest);
    e.exact_time = exact_time;
    e.file_id = static_cast<std::uint64_t>(exact_time * 10);
    return e;
}

// Gives short distinct paths, so label(2) is "e2" and a failed comparison shows which event is out
// of place.
std::string label(int i) {
    std::string s(1, 'e');
    s += std::to_string(i);
    return s;
}

// Reduces a snapshot to its source paths in order, so one comparison checks both which events are
// held and how they are sorted.
std::vector<std::string> sources(const std::vector<JournalEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.src_path);
    return out;
}

// Checks that num is the position in the list plus one. This number shifts when events come or go,
// unlike event_id, which the tests use to name an event.
void expect_numbered(const std::vector<JournalEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].num, static_cast<int>(i + 1));
}

TEST(EventBuffer, KeepsTimeOrderAndNumbersFromOne) {
    EventBuffer buffer;
    buffer.add_event(event(30, "c"), false);
    buffer.add_event(event(10, "a"), false);
    buffer.add_event(event(20, "b"), false);
    buffer.add_event(event(20, "b2"), false); // equal times keep their arrival order
    const auto snap = buffer.snapshot();
    EXPECT_EQ(sources(snap), (std::vector<std::string>{"a", "b", "b2", "c"}));
    expect_numbered(snap);
    // Ids follow arrival, not time: "a" came second, so it holds id 2 although it is sorted first
    // and has number 1.
    EXPECT_EQ(snap[0].event_id, 2u);
    EXPECT_EQ(buffer.event_counter(), 4u);
}

TEST(EventBuffer, ThePrintWritesUndecodableBytesAsEscapesAndQuietModeDropsIt) {
    common::ConsoleCapture console;
    EventBuffer buffer;
    buffer.add_event(event(1, "/home/u/a\xff"
                              "b \"q\".txt"),
                     true);
    EXPECT_EQ(console.out(), "{\"timestamp\": \"01-01-70 00:00:00\", \"action_type\": \"created\", "
                             "\"src_path\": \"/home/u/a\\udcffb \\\"q\\\".txt\", \"exact_time\": 1.0, "
                             "\"file_id\": 10, \"num\": 1}\n\n");
    console.clear();
    // The switch is not tied to one buffer, so it has to be turned off again here; left on, it
    // would silence the printing that later tests compare.
    set_journal_quiet(true);
    buffer.add_event(event(2), true);
    set_journal_quiet(false);
    EXPECT_EQ(console.out(), "");
    // Quiet mode drops the print alone: the second event is still stored.
    EXPECT_EQ(buffer.snapshot().size(), 2u);
}

TEST(EventBuffer, TheChangeCounterMovesWithEveryAdditionAndRemoval) {
    // A capacity of two lets the third addition push an event out, so the size stays at 2. A
    // reader that watched the size would miss that change, which is why the counter is compared
    // instead.
    EventBuffer buffer(2);
    buffer.add_event(event(1), false);
    buffer.add_event(event(2), false);
    const auto full = buffer.change_counter();
    buffer.add_event(event(3), false); // full: the count stays, the content moves on
    EXPECT_EQ(buffer.snapshot().size(), 2u);
    EXPECT_GT(buffer.change_counter(), full);
    const auto before = buffer.change_counter();
    // An id that matches nothing still returns true, in contrast to an empty list, which returns
    // false.
    EXPECT_TRUE(buffer.delete_from_buffer({999}, false)); // nothing removed: no change
    EXPECT_EQ(buffer.change_counter(), before);
    buffer.delete_from_buffer({buffer.snapshot()[0].event_id}, false);
    EXPECT_GT(buffer.change_counter(), before);
}

// When an undo asks first: more than ten rows, or a path outside the home folder.
TEST(UndoQuestion, AsksForManyRowsOrRowsOutsideHome) {
    const std::string home = "/home/u";
    const auto rows = [](std::vector<JournalEvent> v) { return v; };
    const auto q = [&](std::vector<JournalEvent> v) { return undo_question(v, home); };
    EXPECT_EQ(q({event(1, "/home/u/a.txt")}), std::nullopt);
    EXPECT_EQ(q({event(1, "/home/u/a.txt", "moved", "/home/u/docs/a.txt")}), std::nullopt);
    EXPECT_EQ(q({event(1, "/home/u/a.txt", "deleted", "/home/u/.local/share/Trash/files/a.txt")}),
              std::nullopt);
    // "/home/user2" begins with the same characters as "/home/u" but is another folder, so a plain
    // text prefix test would wrongly count it as inside home.
    EXPECT_EQ(q({event(1, "/home/user2/a.txt")}),
              "Undo 1 change?\n1 of them lies outside your home folder and may belong to other programs.");
    // The first row starts inside home and ends in /srv, and it is counted as outside. Either end
    // of a move is enough, which makes the total 2 of 2.
    EXPECT_EQ(q({event(1, "/home/u/a.txt", "moved", "/srv/a.txt"), event(2, "/etc/x")}),
              "Undo 2 changes?\n2 of them lie outside your home folder and may belong to other programs.");
    std::vector<JournalEvent> eleven;
    // Counting from 0 to 10 gives eleven rows, one above the limit. They lie inside home, so the
    // question has no second line; after pop_back the ten that remain need no question.
    for (int i = 0; i < 11; ++i)
        eleven.push_back(event(i, "/home/u/f" + std::to_string(i)));
    EXPECT_EQ(q(eleven), "Undo 11 changes?");
    eleven.pop_back();
    EXPECT_EQ(q(rows(eleven)), std::nullopt);
    // Without a known home every row lies outside it.
    EXPECT_NE(undo_question({event(1, "/home/u/a.txt")}, ""), std::nullopt);
}

TEST(EventBuffer, TheFiftyFirstEventDropsTheOldest) {
    EventBuffer buffer;
    // Times 101 to 150 fill the default capacity of 50. The event at 200 then pushes out "e1", the
    // oldest by time, and "e2" moves up to number 1.
    for (int i = 1; i <= 50; ++i)
        buffer.add_event(event(100 + i, label(i)), false);
    buffer.add_event(event(200, "newest"), false);
    auto snap = buffer.snapshot();
    ASSERT_EQ(snap.size(), 50u);
    EXPECT_EQ(snap.front().src_path, "e2");
    EXPECT_EQ(snap.back().src_path, "newest");
    expect_numbered(snap);
    // Older than all 50 held: not kept, but counted.
    buffer.add_event(event(1, "ancient"), false);
    snap = buffer.snapshot();
    EXPECT_EQ(snap.front().src_path, "e2");
    // The counter includes events that were dropped or not kept: 50 from the loop, "newest" and
    // "ancient" make 52.
    EXPECT_EQ(buffer.event_counter(), 52u);
}

TEST(EventBuffer, TheSnapshotIsACopy) {
    EventBuffer buffer;
    buffer.add_event(event(2, "b"), false);
    const auto before = buffer.snapshot();
    // The older event takes number 1 in the buffer and moves "b" to number 2, while the snapshot
    // taken earlier must still show one event with number 1.
    buffer.add_event(event(1, "a"), false);
    EXPECT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].num, 1);
    EXPECT_EQ(buffer.snapshot()[1].num, 2);
}

TEST(EventBuffer, PrintsTheWholeBufferThenAnEmptyLine) {
    common::ConsoleCapture console;
    EventBuffer buffer;
    buffer.add_event(event(1.5, "C:\\a.txt"), true);
    // Clears what the first addition printed. The next output must still hold both events, which
    // shows that an addition prints the whole buffer and not just the new event.
    console.clear();
    buffer.add_event(event(2.25, "C:\\b.txt", "renamed", "C:\\c.txt"), true);
    // dest_path appears only in the line of the event that has one, between src_path and
    // exact_time. The empty line after the last event ends the listing.
    EXPECT_EQ(
        console.out(),
        "{\"timestamp\": \"01-01-70 00:00:00\", \"action_type\": \"created\", \"src_path\": \"C:\\\\a.txt\", "
        "\"exact_time\": 1.5, \"file_id\": 15, \"num\": 1}\n"
        "{\"timestamp\": \"01-01-70 00:00:00\", \"action_type\": \"renamed\", \"src_path\": \"C:\\\\b.txt\", "
        "\"dest_path\": \"C:\\\\c.txt\", \"exact_time\": 2.25, \"file_id\": 22, \"num\": 2}\n\n");
}

TEST(DeleteFromBuffer, RemovesAndRenumbersTheRest) {
    common::ConsoleCapture console;
    EventBuffer buffer;
    for (int i = 1; i <= 5; ++i)
        buffer.add_event(event(i, label(i)), false);
    // Index 1 holds "e2". Its id is read from a snapshot because deletion works by event_id and
    // not by position.
    const auto second = buffer.snapshot()[1].event_id;
    EXPECT_TRUE(buffer.delete_from_buffer({second}, true));
    const auto snap = buffer.snapshot();
    EXPECT_EQ(sources(snap), (std::vector<std::string>{"e1", "e3", "e4", "e5"}));
    expect_numbered(snap);
    // Removal does not lower the counter: five events were added, so it stays 5 with four left.
    EXPECT_EQ(buffer.event_counter(), 5u);
    EXPECT_NE(console.out().find("[DELETE FROM BUFFER] Успішно видалено лог: {\"timestamp\""),
              std::string::npos);
    EXPECT_NE(console.out().find("\"src_path\": \"e2\""), std::string::npos);
}

TEST(DeleteFromBuffer, AnEmptyListFailsAndChangesNothing) {
    EventBuffer buffer;
    buffer.add_event(event(1), false);
    // An empty list is reported as a failure even with debug on, and the event held stays in
    // place.
    EXPECT_FALSE(buffer.delete_from_buffer({}, true));
    EXPECT_EQ(buffer.snapshot().size(), 1u);
}

TEST(DeleteFromBuffer, IdsNameTheEventsSeenEvenAfterRenumbering) {
    EventBuffer buffer;
    buffer.add_event(event(10, "seen"), false);
    const auto seen = buffer.snapshot()[0].event_id;
    // The older event now has number 1 and "seen" has number 2. Deleting by number would hit the
    // wrong event here, while the id taken before the arrival still names "seen".
    buffer.add_event(event(5, "arrived later, older"), false); // "seen" is now number 2
    EXPECT_TRUE(buffer.delete_from_buffer({seen}, false));
    EXPECT_EQ(sources(buffer.snapshot()), (std::vector<std::string>{"arrived later, older"}));
}

// Undo against real files in a temporary folder.
class Undo : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return common::to_utf8(dir / name); }
    bool exists(const std::string& name) const { return fs::exists(dir / name); }
    // Describes a rename that has already happened: from is the old name and to is the present
    // one, so a test has to create the file under to before undoing it.
    JournalEvent renamed(double t, const std::string& from, const std::string& to) {
        return event(t, path(from), "renamed", path(to));
    }
    // Must be declared before bin, since members are initialised in declaration order and bin
    // takes its folder from dir.
    test::TempDir dir;
    platform::fake::FakeRecycleBin bin{dir / "bin"};
    common::ConsoleCapture console;
};

TEST_F(Undo, UndoesTheNewestPositionFirstAndStopsAtTheFirstFailure) {
    EventBuffer buffer;
    // A chain a -> b -> c: undoing it newest first gets a back.
    dir.write("c.txt", "x");
    buffer.add_event(renamed(1, "a.txt", "b.txt"), false);
    buffer.add_event(renamed(2, "b.txt", "c.txt"), false);
    const auto snap = buffer.snapshot();
    // The ids are passed oldest first, yet c.txt must go back to b.txt before b.txt can go back to
    // a.txt. The order of the undo therefore cannot be the order of the ids given.
    buffer.undo_action({snap[0].event_id, snap[1].event_id}, true, bin);
    EXPECT_TRUE(exists("a.txt"));
    EXPECT_FALSE(exists("c.txt"));
    const auto out = console.out();
    EXPECT_LT(out.find("UNDO renamed: " + path("c.txt")), out.find("UNDO renamed: " + path("b.txt")));
    EXPECT_EQ(buffer.snapshot().size(), 2u); // undone events stay listed
}

TEST_F(Undo, AFailureStopsTheRest) {
    EventBuffer buffer;
    dir.write("b.txt", "x");
    dir.write("y.txt", "x");
    // With x.txt present, the newer event cannot be undone. As it is tried first, the older rename
    // stays as it is, although b.txt could have gone back to a.txt without trouble.
    dir.write("x.txt", "taken");
    buffer.add_event(renamed(1, "a.txt", "b.txt"), false);
    buffer.add_event(renamed(2, "x.txt", "y.txt"), false); // x.txt is taken again: fails
    const auto snap = buffer.snapshot();
    buffer.undo_action({snap[0].event_id, snap[1].event_id}, true, bin);
    EXPECT_TRUE(exists("b.txt"));
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_NE(console.out().find("ПОМИЛКА UNDO renamed: Неможливо перейменувати " + path("y.txt") + " -> " +
                                 path("x.txt") + ", оскільки " + path("x.txt") + " вже існує."),
              std::string::npos);
    // The file in the way keeps its content, so the failed undo did not write over it.
    EXPECT_EQ(test::read_file(dir / "x.txt"), "taken");
}

TEST_F(Undo, AStopBetweenTwoEventsEndsItThereAndTheRecordSaysSo) {
    dir.write("b.txt", "1");
    dir.write("d.txt", "2");
    dir.write("f.txt", "3");
    std::vector<JournalEvent> chosen{renamed(1, "a.txt", "b.txt"), renamed(2, "c.txt", "d.txt"),
                                     renamed(3, "e.txt", "f.txt")};
    runs::RunStore store(dir / "state/operations.sqlite");
    // The recorder is given the address of the store, so the store is declared first and outlives
    // it.
    runs::RunRecorder recorder(&store, "journal", config::Json{{"view", "log"}, {"rows", 3}});
    std::stop_source stop;
    UndoOptions options;
    options.recorder = &recorder;
    options.stop = stop.get_token();
    // Asks for the stop as soon as one event is done. f.txt has then gone back to e.txt, and the
    // undo must notice the token before it touches d.txt.
    options.progress = [&](std::size_t done, std::size_t) {
        if (done == 1) stop.request_stop();
    };
    const auto report = undo_events(chosen, true, bin, options);
    // The test closes the run itself and picks the final state from report.stopped, so the stored
    // state checked below depends on the report being right.
    recorder.finish(report.stopped ? runs::RunState::Stopped : runs::RunState::Finished);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.undone, 1u);
    EXPECT_TRUE(exists("e.txt")); // the newest
    EXPECT_TRUE(exists("d.txt"));
    // The events left over are listed by their present path, newest first, in the order the undo
    // would have reached them.
    EXPECT_EQ(undo_summary(report),
              "Undone: 1 of 3 changes.\nStopped before these:\n  " + path("d.txt") + "\n  " + path("b.txt"));
    const auto run = store.run(*recorder.run_id());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->state, runs::RunState::Stopped);
    EXPECT_EQ(run->count(runs::OperationKind::Rename, runs::OperationState::Done), 1u);
    // The two events that were not reached leave nothing behind in the record as pending or
    // failed; one finished rename is what the run holds.
    EXPECT_EQ(run->count(runs::OperationState::Pending) + run->count(runs::OperationState::Failed), 0u);
}

TEST_F(Undo, UnknownIdsDoNothing) {
    EventBuffer buffer;
    dir.write("b.txt", "x");
    buffer.add_event(renamed(1, "a.txt", "b.txt"), false);
    // Debug is on for both calls, so the empty console shows that neither an unknown id nor an
    // empty list produces a message.
    buffer.undo_action({999}, true, bin);
    buffer.undo_action({}, true, bin);
    EXPECT_TRUE(exists("b.txt"));
    EXPECT_EQ(console.out(), "");
}

TEST_F(Undo, AMoveGoesBackButNeverOverAnotherFile) {
    // The folder has to exist before the undo, which does not create it; the case with "gone"
    // further down fails for that reason.
    fs::create_directories(dir / "from");
    dir.write("to/a.txt", "moved");
    EXPECT_TRUE(undo_action_util(event(1, path("from/a.txt"), "moved", path("to/a.txt")), true, bin));
    EXPECT_EQ(test::read_file(dir / "from/a.txt"), "moved");
    EXPECT_NE(
        console.out().find("UNDO moved: " + path("to/a.txt") + " переміщено назад до " + path("from/a.txt")),
        std::string::npos);
    // Both ends of the move now exist. The undo must refuse, and from/b.txt must still read "old"
    // afterwards.
    dir.write("to/b.txt", "new");
    dir.write("from/b.txt", "old");
    EXPECT_FALSE(undo_action_util(event(1, path("from/b.txt"), "moved", path("to/b.txt")), true, bin));
    EXPECT_EQ(test::read_file(dir / "from/b.txt"), "old");
    EXPECT_NE(console.out().find("ПОМИЛКА UNDO moved: Неможливо перемістити"), std::string::npos);
    // The old folder is not made again.
    dir.write("to/c.txt", "c");
    EXPECT_FALSE(undo_action_util(event(1, path("gone/c.txt"), "moved", path("to/c.txt")), true, bin));
    EXPECT_TRUE(exists("to/c.txt"));
}

TEST_F(Undo, ACreationGoesToTheRecycleBin) {
    dir.write("new.txt", "x");
    // A created event has no destination: its undo sends the source path to the bin passed in, and
    // the fake one keeps the file under dir/bin.
    EXPECT_TRUE(undo_action_util(event(1, path("new.txt")), true, bin));
    EXPECT_FALSE(exists("new.txt"));
    EXPECT_TRUE(exists("bin/new.txt"));
    EXPECT_EQ(console.out(), "UNDO created: Файл " + path("new.txt") + " переміщено до $Recycle.Bin\n");
    // Nothing left to send: a failure, not a success.
    console.clear();
    EXPECT_FALSE(undo_action_util(event(1, path("new.txt")), true, bin));
    EXPECT_NE(console.out().find("ЗАГАЛЬНА ПОМИЛКА UNDO: "), std::string::npos);
}

TEST_F(Undo, PermanentDeletionsAndUnknownActionsFail) {
    // A deletion without a destination has no place to restore from, so it fails with its own
    // message. "copied" is not a known action and fails with another.
    EXPECT_FALSE(undo_action_util(event(1, "C:\\gone.txt", "deleted"), true, bin));
    EXPECT_FALSE(undo_action_util(event(1, "C:\\x.txt", "copied"), true, bin));
    EXPECT_EQ(console.out(),
              "UNDO deleted: Файл C:\\gone.txt було видалено остаточно. Відновлення неможливе.\n"
              "Невідомий action_type: copied\n");
}

TEST_F(Undo, NothingIsWrittenWithoutDebug) {
    // The same deletion as above, now with debug off: the return value still reports the failure.
    EXPECT_FALSE(undo_action_util(event(1, "C:\\gone.txt", "deleted"), false, bin));
    EXPECT_EQ(console.out(), "");
}

// One restore: the name the file had, the names already in use when it comes back, and the name it
// must end up with.
struct RestoreCase {
    const char* name;
    std::vector<const char*> taken;
    const char* restored_as;
};
// Undo is already a gtest Test, so only the parameter interface is added. TestWithParam would
// bring in a second Test base.
class RestoreFromTheBin : public Undo, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreFromTheBin, PicksAFreeCopyNameWhenTheOldOneIsTaken) {
    const auto& c = GetParam();
    dir.write(std::string("trash/") + c.name, "restored");
    // The files in the way get a different content, so the last loop can tell whether one of them
    // was overwritten.
    for (const char* t : c.taken)
        dir.write(t, "other");
    ASSERT_TRUE(
        undo_action_util(event(1, path(c.name), "deleted", path(std::string("trash/") + c.name)), true, bin));
    EXPECT_EQ(test::read_file(dir / c.restored_as), "restored");
    for (const char* t : c.taken)
        EXPECT_EQ(test::read_file(dir / t), "other");
    const std::string line = "UNDO deleted: Файл " + path(c.name) + " відновлено з $Recycle.Bin";
    // The log line names the new file only when it had to differ from the old one.
    if (c.taken.empty())
        EXPECT_EQ(console.out(), line + "\n");
    else
        EXPECT_EQ(console.out(), line + " під назвою " + c.restored_as + "\n");
}

// The suffix goes before the last extension, so a.tar.gz becomes a.tar_copy_1.gz. A leading dot
// does not start an extension, so .profile becomes .profile_copy_1. The number rises until a name
// is free: with report.txt and report_copy_1.txt taken, the result is report_copy_2.txt.
INSTANTIATE_TEST_SUITE_P(
    Names, RestoreFromTheBin,
    ::testing::Values(RestoreCase{"report.txt", {}, "report.txt"},
                      RestoreCase{"report.txt", {"report.txt"}, "report_copy_1.txt"},
                      RestoreCase{"report.txt", {"report.txt", "report_copy_1.txt"}, "report_copy_2.txt"},
                      RestoreCase{"notes", {"notes"}, "notes_copy_1"},
                      RestoreCase{"a.tar.gz", {"a.tar.gz"}, "a.tar_copy_1.gz"},
                      RestoreCase{".profile", {".profile"}, ".profile_copy_1"}));

TEST_F(Undo, ARestoreThatCannotMoveFails) {
    // trash/missing.txt was not created, so the move itself fails. The text is compared up to
    // "Помилка: " because what follows is the reason for the error, which may differ between
    // systems.
    EXPECT_FALSE(undo_action_util(event(1, path("a.txt"), "deleted", path("trash/missing.txt")), true, bin));
    EXPECT_NE(console.out().find("ПОМИЛКА UNDO deleted: Не вдалося перемістити " + path("trash/missing.txt") +
                                 " -> " + path("a.txt") + ". Помилка: "),
              std::string::npos);
}

// The system's own recycle bin, with HOME in a temporary folder.
TEST(UndoWithTheSystemTrash, ACreationLandsInTheFreedesktopTrash) {
#ifdef _WIN32
    GTEST_SKIP() << "the freedesktop trash is Linux's; the recycle bin is tested in tests/windows";
#endif
    test::TempDir home;
    // Both variables are set because the freedesktop trash lies under XDG_DATA_HOME when that is
    // given and falls back to HOME otherwise. A value inherited from the environment would send
    // the file outside the temporary folder.
    test::ScopedEnv home_env("HOME", common::to_utf8(home.path()));
    test::ScopedEnv xdg("XDG_DATA_HOME", common::to_utf8(home.path() / ".local/share"));
    const auto file = home.write("docs/made.txt", "content");
    common::ConsoleCapture console;
    EXPECT_TRUE(undo_action_util(event(1, common::to_utf8(file)), true, platform::system_recycle_bin()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::read_file(home.path() / ".local/share/Trash/files/made.txt"), "content");
    // The freedesktop trash keeps two parts for a file: its content under files and a .trashinfo
    // of the same name under info. Both must be there.
    EXPECT_TRUE(fs::exists(home.path() / ".local/share/Trash/info/made.txt.trashinfo"));
}

} // namespace
} // namespace tessaly::journal
