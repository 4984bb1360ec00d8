// The journal on a real volume: real file operations, read back through fanotify. Needs the
// rights of the journal (root or CAP_SYS_ADMIN with CAP_DAC_READ_SEARCH) and a volume that
// supports filesystem marks with file handles; skipped otherwise.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/service_host.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/journal/monitor.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "platform/linux/mountinfo.hpp"
#include "platform/recycle_bin.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::journal {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs real file operations in a fresh top-level folder of a volume the journal can read, and
// waits for the events they should give. SetUp picks the volume, points HOME and XDG_DATA_HOME
// into the folder and, unless a subclass declines, starts a reader thread that fills a queue. The
// test thread drains the queue, keeps the events of its folder and matches them from a cursor, so
// waits have to follow the order of the events. A subclass runs the whole monitor with an event
// buffer instead, and the last test runs the monitor without rights in a child process.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mount point of the file system that holds `folder`.
std::string mount_point_of(const fs::path& folder) {
    // Symbolic links are resolved first, because the mount points are compared as plain text. If
    // that fails the path is empty, and only the root mount can match it.
    std::error_code ec;
    const std::string path = fs::canonical(folder, ec).string();
    std::string best;
    for (const auto& e : platform::linux_journal::parse_mountinfo(read_text("/proc/self/mountinfo"))) {
        const std::string& m = e.mount_point;
        // The character after the prefix must be a slash: /mnt/data is a prefix of /mnt/data2/x,
        // but the character at index 9 is '2', so that mount is refused. The root mount needs its
        // own case, since the character after its slash already belongs to a name. Equality is
        // tested before the index is used, so a path that gets that far is longer than the mount
        // point.
        const bool inside = m == "/" || path == m || (path.starts_with(m) && path[m.size()] == '/');
        // The longest match is the innermost mount: for /tmp/x, "/tmp" replaces "/". Two matches
        // of equal length are the same text, so a mount point listed twice does no harm.
        if (inside && m.size() >= best.size()) best = m;
    }
    return best;
}

// Gives each test a folder and, by default, a reader of its own. `events` grows only in drain, on
// the test's thread, and `seen` is the index from which the next wait_for looks. An empty `root`
// means that no volume was found, so there is nothing to remove.
class LiveJournal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = "no volume supports fanotify filesystem marks with file handles here";
        std::error_code ec;
        // The volume of the temp folder is tried first. The one that holds the test program is the
        // fallback, for when the first cannot be probed or counts as a system path.
        for (const fs::path& candidate :
             {fs::temp_directory_path(ec), fs::read_symlink("/proc/self/exe", ec).parent_path()}) {
            const std::string mount = mount_point_of(candidate);
            if (mount.empty()) continue;
            if (platform::system_journals().probe(mount).result != platform::JournalProbe::Result::Found) {
                // The last failed probe is kept as the skip message, in case neither candidate
                // will do.
                why = "the journal's rights or a fanotify-capable volume are missing (probe of " + mount +
                      " failed)";
                continue;
            }
            // A top-level folder of its own, so storms in the volume's other folders never mute it.
            std::random_device rd;
            const fs::path folder =
                fs::path(mount) / ("tessaly-live-" + std::to_string(rd()) + std::to_string(rd()));
            // A volume mounted on a system folder (a /tmp of its own) gives no events by design.
            if (is_system_path(folder.string() + "/", PathConventions::for_mount(mount))) continue;
            // create_directory also returns false for a folder that already exists. `root` is
            // therefore set only to a folder made here, and TearDown cannot remove anything else.
            if (!fs::create_directory(folder, ec)) continue;
            root = folder;
            volume = mount;
            break;
        }
        if (root.empty()) GTEST_SKIP() << why;
        // The environment is changed before the reader starts, as changing it while another thread
        // reads it is a race. With both variables inside the folder, the trash lies on the watched
        // volume and the user's real one is left alone.
        home = std::make_unique<test::ScopedEnv>("HOME", (root / "home").string());
        data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (root / "home/.local/share").string());
        fs::create_directories(root / "home");
        // SetUp runs on the finished object, so a derived fixture's answer is the one used here.
        if (!starts_a_reader()) return;
        reader = std::jthread([this](std::stop_token st) {
            set_current_thread_name(reader_thread_name(volume));
            monitor_volume_thread(volume, queue, true, st);
        });
        // Operations done before the reader is ready could go unseen. A failure here is fatal in
        // SetUp, so the test body does not run without a working reader.
        ASSERT_TRUE(wait_for_console("] Journal OK")) << console.out();
    }

    // Whether the test reads the volume through a reader of its own, into `queue`.
    virtual bool starts_a_reader() const { return true; }

    // This runs after a skipped SetUp too, hence the checks for a joinable reader and a non-empty
    // root. The reader is joined before the folder is removed, so the clean-up is not read as a
    // row of deletions.
    void TearDown() override {
        if (reader.joinable()) {
            reader.request_stop();
            reader.join();
        }
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    // Searches all the captured text each time, so a line printed before the call counts as well.
    // The pause between two looks is a drain, which keeps the queue from filling up while a test
    // waits for text.
    bool wait_for_console(const std::string& text, std::chrono::seconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (console.out().find(text) != std::string::npos) return true;
            drain(20ms);
        }
        return false;
    }

    // Takes the queue's events that concern our folder.
    void drain(std::chrono::milliseconds wait) {
        // Only the first get waits; the later ones take what is already queued and end the loop
        // when nothing is left. A default stop_token has no source, so no stop can be requested
        // through it.
        auto e = queue.get(std::stop_token{}, wait);
        while (e) {
            // With the slash at the end, a sibling folder whose name merely begins the same way
            // does not match, and neither does the test folder itself. The destination is checked
            // too, so a move into the folder from outside it counts.
            const std::string prefix = root.string() + "/";
            if (e->src_path.starts_with(prefix) || (e->dest_path && e->dest_path->starts_with(prefix)))
                events.push_back(std::move(*e));
            e = queue.get(std::stop_token{}, 0ms);
        }
    }

    // Waits (generously) for an event of our folder that matches.
    std::optional<JournalEvent> wait_for(const std::string& action, const std::string& src,
                                         std::optional<std::string> dest = std::nullopt) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            // A `dest` left out accepts any destination, including one that is set; a test that
            // wants none has to check that itself.
            for (std::size_t i = seen; i < events.size(); ++i) {
                const auto& e = events[i];
                if (e.action_type == action && e.src_path == src && (!dest || e.dest_path == dest)) {
                    // The cursor goes past the match, so earlier events that did not match are not
                    // looked at again: if the third event matches, the next search starts at index
                    // 3. A wait that times out leaves the cursor where it was.
                    seen = i + 1;
                    return e;
                }
            }
            // The time is checked after a search and before the next drain, so what the last drain
            // brought is still searched once.
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            drain(50ms);
        }
    }

    std::string p(const std::string& relative) const { return (root / relative).string(); }

    common::ConsoleCapture console;
    fs::path root;
    std::string volume;
    std::unique_ptr<test::ScopedEnv> home, data;
    SharedBuffer queue{SHARED_BUFFER_CAPACITY};
    // Declared after the console and the queue, and so destroyed before them: a reader still
    // running would be stopped and joined while both exist.
    std::jthread reader;
    std::vector<JournalEvent> events;
    std::size_t seen = 0;
};

TEST_F(LiveJournal, CreationRenameMoveAndDeletionBecomeTheirEvents) {
    fs::create_directory(root / "docs");
    std::ofstream(root / "docs/a.txt") << "text";
    // Each operation waits for the event of the one before, so a later change to the same file
    // cannot blur what is being checked.
    ASSERT_TRUE(wait_for("created", p("docs/a.txt"))) << console.out();
    fs::rename(root / "docs/a.txt", root / "docs/b.txt");
    const auto renamed = wait_for("renamed", p("docs/a.txt"), p("docs/b.txt"));
    ASSERT_TRUE(renamed);
    // Present-day seconds since 1970 lie above 1e9, while an unset time or one counted from
    // start-up does not.
    EXPECT_GT(renamed->exact_time, 1e9);
    // Seventeen characters are two groups of eight and a space, as in "21-12-26 09:00:01".
    EXPECT_EQ(renamed->timestamp.size(), 17u);
    // The call is the same rename as before, but the parent folder changes, which makes the event
    // a move.
    fs::create_directory(root / "other");
    fs::rename(root / "docs/b.txt", root / "other/b.txt");
    ASSERT_TRUE(wait_for("moved", p("docs/b.txt"), p("other/b.txt")));
    fs::remove(root / "other/b.txt");
    const auto deleted = wait_for("deleted", p("other/b.txt"));
    ASSERT_TRUE(deleted);
    // The wait named no destination and would have accepted one. A file removed for good has none,
    // unlike one put into the trash.
    EXPECT_FALSE(deleted->dest_path.has_value());
}

TEST_F(LiveJournal, ADeletionIntoTheTrashIsUndoneFromTheLog) {
    fs::create_directory(root / "docs");
    std::ofstream(root / "docs/report.txt") << "keep me";
    ASSERT_TRUE(wait_for("created", p("docs/report.txt")));
    // The result converts to true on failure, hence the ASSERT_FALSE.
    ASSERT_FALSE(platform::system_recycle_bin().move_to_recycle_bin(root / "docs/report.txt"));
    // This place follows from the XDG_DATA_HOME that SetUp set. It is inside the test folder, so
    // the restore out of the trash passes the filter of drain as well.
    const std::string in_trash = p("home/.local/share/Trash/files/report.txt");
    auto trashed = wait_for("deleted", p("docs/report.txt"), in_trash);
    ASSERT_TRUE(trashed) << console.out();

    // undo_action takes ids, so the event is added first and its id is read back from the
    // snapshot.
    EventBuffer buffer;
    buffer.add_event(*trashed, false);
    buffer.undo_action({buffer.snapshot()[0].event_id}, true);
    EXPECT_EQ(test::read_file(root / "docs/report.txt"), "keep me");
    // The restore is a move out of the trash, and the trash forgets the file.
    EXPECT_TRUE(wait_for("moved", in_trash, p("docs/report.txt")));
    EXPECT_FALSE(fs::exists(root / "home/.local/share/Trash/info/report.txt.trashinfo"));
}

// Cases on the real volume, each a short story of file operations and what the journal makes of it.
struct LiveCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    // A plain function pointer, so the lambdas can capture nothing and get everything through the
    // fixture. It takes the base class because LiveCases is not declared yet, which is why each
    // case casts it back.
    void (*run)(LiveJournal& j);
};
// The lambdas are no members of the fixture, so the using-declarations make the protected names
// they need public. Their casts hold because TEST_P builds each of these fixtures as a LiveCases.
class LiveCases : public LiveJournal, public ::testing::WithParamInterface<LiveCase> {
public:
    using LiveJournal::console;
    using LiveJournal::drain;
    using LiveJournal::events;
    using LiveJournal::p;
    using LiveJournal::root;
    using LiveJournal::wait_for;
};

// A failed ASSERT inside a case returns from its lambda only, so nothing that depends on it may
// follow here.
TEST_P(LiveCases, Behave) {
    GetParam().run(*this);
}

// Waits for a marker file's event, so that everything done before it has been read.
void settle(LiveJournal& j, const std::string& marker);

INSTANTIATE_TEST_SUITE_P(
    OnARealVolume, LiveCases,
    ::testing::Values(
        LiveCase{"an_undecodable_name_through_to_undo",
                 [](LiveJournal& j) {
                     auto& c = static_cast<LiveCases&>(j);
                     // The literal is split because 'b' is a hex digit and would otherwise be read
                     // as part of the escape. The byte 0xff occurs in no valid UTF-8 text.
                     const std::string exact = "a\xff"
                                               "b.txt";
                     // This is the name that remains if the odd byte is dropped. An undo that lost
                     // the byte on its way would trash this file instead of the new one.
                     std::ofstream(c.root / "ab.txt") << "the user's own";
                     ASSERT_TRUE(c.wait_for("created", c.p("ab.txt")));
                     std::ofstream(c.root / exact) << "new";
                     const auto made = c.wait_for("created", c.p(exact));
                     ASSERT_TRUE(made) << c.console.out();
                     ASSERT_TRUE(undo_action_util(*made, true, platform::system_recycle_bin()));
                     EXPECT_FALSE(fs::exists(c.root / exact));
                     EXPECT_EQ(test::read_file(c.root / "ab.txt"), "the user's own");
                     EXPECT_EQ(test::read_file(c.root / "home/.local/share/Trash/files" / exact), "new");
                     EXPECT_TRUE(
                         fs::exists(c.root / "home/.local/share/Trash/info" / (exact + ".trashinfo")));
                     // The console names the exact byte.
                     EXPECT_NE(c.console.out().find("UNDO created: Файл " + c.p("a\\udcffb.txt")),
                               std::string::npos);
                 }},
        LiveCase{"a_renamed_folder_gives_its_children_new_paths_at_once",
                 [](LiveJournal& j) {
                     auto& c = static_cast<LiveCases&>(j);
                     fs::create_directory(c.root / "old");
                     std::ofstream(c.root / "old/a.txt") << "a";
                     ASSERT_TRUE(c.wait_for("created", c.p("old/a.txt")));
                     fs::rename(c.root / "old", c.root / "new");
                     // The list of events is put together only if the wait fails, as gtest
                     // evaluates the message on the failing branch alone.
                     ASSERT_TRUE(c.wait_for("renamed", c.p("old"), c.p("new"))) << [&] {
                         std::string all;
                         for (const auto& e : c.events)
                             all += describe(e) + "\n";
                         return all;
                     }();
                     // A file made after the rename must be told under "new"; a folder path
                     // remembered from before would still say "old".
                     std::ofstream(c.root / "new/b.txt") << "b";
                     ASSERT_TRUE(c.wait_for("created", c.p("new/b.txt"))) << c.console.out();
                     // a.txt has not been touched since its folder was renamed, so its first event
                     // afterwards must also carry the new path, in both source and destination.
                     // The undo below depends on that, since it works on these paths.
                     fs::rename(c.root / "new/a.txt", c.root / "new/c.txt");
                     const auto renamed = c.wait_for("renamed", c.p("new/a.txt"), c.p("new/c.txt"));
                     ASSERT_TRUE(renamed) << c.console.out();
                     EXPECT_TRUE(undo_action_util(*renamed, true, platform::system_recycle_bin()));
                     EXPECT_EQ(test::read_file(c.root / "new/a.txt"), "a");
                     // Moved into another folder too.
                     fs::create_directory(c.root / "shelf");
                     fs::rename(c.root / "new", c.root / "shelf/new");
                     ASSERT_TRUE(c.wait_for("moved", c.p("new"), c.p("shelf/new")));
                     // b.txt was made under "new" and its folder has moved since, so the path of
                     // its deletion has to follow this change as well.
                     fs::remove(c.root / "shelf/new/b.txt");
                     EXPECT_TRUE(c.wait_for("deleted", c.p("shelf/new/b.txt")));
                 }},
        LiveCase{"system_trees_count_by_components",
                 [](LiveJournal& j) {
                     auto& c = static_cast<LiveCases&>(j);
                     // These names are those of system trees, but here they lie below the test
                     // folder. The two .cache folders differ only in their place: the one under
                     // HOME is ignored, the one under projects is not.
                     for (const char* folder :
                          {"var", "tmp", "run", "usr", "projects/.cache", "home/.cache", "home/.config"})
                         fs::create_directories(c.root / folder);
                     // A failure here is not fatal, so one missing folder does not hide the result
                     // for the others.
                     for (const char* user_file : {"var/report.txt", "tmp/a.txt", "run/b.txt", "usr/c.txt",
                                                   "projects/.cache/d.txt"}) {
                         std::ofstream(c.root / user_file) << "x";
                         EXPECT_TRUE(c.wait_for("created", c.p(user_file))) << user_file;
                     }
                     // The user's own cache and the program's safe saves give nothing.
                     std::ofstream(c.root / "home/.cache/thumb.png") << "x";
                     const fs::path temp = c.root / "home/.config/.vips_hashes.json.tmp-0123456789abcdef";
                     std::ofstream(temp) << "{}";
                     fs::rename(temp, c.root / "home/.config/vips_hashes.json");
                     // That an event is missing can be told only once everything before it has
                     // been read, so the marker comes last.
                     settle(c, "marker.txt");
                     for (const auto& e : c.events) {
                         EXPECT_EQ(e.src_path.find("/home/.cache/"), std::string::npos) << e.src_path;
                         EXPECT_EQ(e.src_path.find(".tmp-"), std::string::npos) << e.src_path;
                     }
                 }},
        LiveCase{"files_made_and_removed_at_once_give_both_rows_in_order",
                 [](LiveJournal& j) {
                     auto& c = static_cast<LiveCases&>(j);
                     fs::create_directory(c.root / "churn");
                     // By the time the reader gets to an event its file may be gone, so the path
                     // cannot depend on finding the file on disk. Twenty files give 40 events,
                     // fewer than the 50 at which the burst test expects muting.
                     for (int i = 0; i < 20; ++i) {
                         const fs::path f = c.root / ("churn/t" + std::to_string(i));
                         std::ofstream(f) << i;
                         fs::remove(f);
                     }
                     for (int i = 0; i < 20; ++i) {
                         const std::string f = c.p("churn/t" + std::to_string(i));
                         // wait_for looks from the last match on, so the deletion comes after the creation.
                         EXPECT_TRUE(c.wait_for("created", f)) << f;
                         EXPECT_TRUE(c.wait_for("deleted", f)) << f;
                     }
                 }}),
    [](const auto& info) { return std::string(info.param.label); });

// A failed ASSERT leaves this function only, and the calling case goes on with its checks.
void settle(LiveJournal& j, const std::string& marker) {
    auto& c = static_cast<LiveCases&>(j);
    std::ofstream(c.root / marker) << "x";
    ASSERT_TRUE(c.wait_for("created", c.p(marker)));
}

TEST_F(LiveJournal, UndoingACreationTrashesTheFileWhichTheJournalReports) {
    std::ofstream(root / "made.txt") << "x";
    auto made = wait_for("created", p("made.txt"));
    ASSERT_TRUE(made);
    // Undoing a creation is itself a file operation: the file goes to the trash, and the reader
    // tells this as a deletion with a destination.
    ASSERT_TRUE(undo_action_util(*made, true, platform::system_recycle_bin()));
    EXPECT_FALSE(fs::exists(root / "made.txt"));
    EXPECT_TRUE(wait_for("deleted", p("made.txt"), p("home/.local/share/Trash/files/made.txt")));
}

TEST_F(LiveJournal, ABurstOfThreeHundredFilesMutesItsTopLevelFolder) {
    // SetUp made "home" before the reader started, so this folder's creation is the first event
    // that counts towards the total below.
    fs::create_directory(root / "burst");
    for (int i = 0; i < 300; ++i)
        std::ofstream(root / ("burst/f" + std::to_string(i) + ".txt")) << i;
    // The top-level folder named here is the test folder and not "burst", so everything below it
    // falls silent together.
    ASSERT_TRUE(wait_for_console("[!!!] STORM DETECTED! (" + reader_thread_name(volume) +
                                 ") Заглушено папку верхнього рівня: " + root.string() + " на 10 сек."))
        << console.out();
    EXPECT_NE(console.out().find("(Причина: 50 подій за "), std::string::npos);
    // Takes in what is still on its way, so that an event that got past the muting would spoil the
    // exact count.
    drain(1000ms);
    // The folder's own creation and 48 files went out; the 50th event and the rest were muted.
    EXPECT_EQ(events.size(), 49u);
}

// The journal as the program runs it: discovery, a reader thread per volume, the monitor moving
// their events into the event buffer, and the buffer read meanwhile, as the Logs page does.
class LiveMonitor : public LiveJournal {
protected:
    // SetUp then ends once the folder and the environment are ready; each test starts the monitor,
    // which brings its own readers. Nothing feeds the fixture's queue here, so a drain in
    // wait_for_console is just a pause.
    bool starts_a_reader() const override { return false; }

    // Polls snapshots of the buffer, while the monitor adds to it, for an event of our folder.
    bool in_buffer(const EventBuffer& buffer, const std::string& action, const std::string& src,
                   const std::optional<std::string>& dest = std::nullopt) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            // Each round searches a whole new snapshot, with no cursor. Unlike wait_for, this
            // shows that an event arrived but not in which order.
            for (const auto& e : buffer.snapshot())
                if (e.action_type == action && e.src_path == src && (!dest || e.dest_path == dest))
                    return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(LiveMonitor, EventsReachTheEventBufferWhileItIsReadAndAStopEndsEveryReader) {
    EventBuffer buffer;
    MonitorOptions options;
    options.buffer = &buffer;
    // Declared after the buffer and the options it uses. If an ASSERT leaves the test early, the
    // thread is stopped and joined before they are destroyed.
    std::jthread monitor([&](std::stop_token st) { start_monitoring2(false, st, options); });
    // The monitor may read several volumes, so the lines are matched with the name of this one's
    // reader.
    const std::string reader = std::string("[").append(reader_thread_name(volume)).append("] ");
    ASSERT_TRUE(wait_for_console(reader + "Journal OK")) << console.out();

    std::ofstream(root / "seen.txt") << "x";
    EXPECT_TRUE(in_buffer(buffer, "created", p("seen.txt"))) << console.out();
    fs::rename(root / "seen.txt", root / "kept.txt");
    EXPECT_TRUE(in_buffer(buffer, "renamed", p("seen.txt"), p("kept.txt")));

    // The console is read after the join, when the monitor has written its last line.
    monitor.request_stop();
    monitor.join();
    const std::string out = console.out();
    EXPECT_NE(out.find("Програму завершено.\n"), std::string::npos);
    // The readers are told to stop and joined before the monitor returns.
    EXPECT_NE(out.find(reader + "Моніторинг завершено. Хендли закрито.\n"), std::string::npos);
    // This is the warning that one of the threads has ended; a stop that was asked for must not
    // give it.
    EXPECT_EQ(out.find("УВАГА! Один з потоків завершився."), std::string::npos);
}

// A loop-mounted ext4 volume comes and goes during a run: it is watched within seconds and
// can be unmounted, and the rest of the journal goes on.
TEST_F(LiveMonitor, AVolumeMountedDuringARunIsWatchedAndCanBeUnmounted) {
    const fs::path image = root / "volume.img", mount = root / "mnt";
    fs::create_directory(mount);
    // truncate makes a sparse file, so the 32 MB are not written out, and -F lets mkfs.ext4 work
    // on a plain file instead of a device.
    const std::string make = "truncate -s 32M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                             image.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "mkfs.ext4 is not available";
    EventBuffer buffer;
    MonitorOptions options;
    options.buffer = &buffer;
    // A short interval, so the new volume is found within the time limits of the waits.
    options.rescan_interval = 200ms;
    std::jthread monitor([&](std::stop_token st) { start_monitoring2(true, st, options); });
    ASSERT_TRUE(wait_for_console("[" + reader_thread_name(volume) + "] Journal OK")) << console.out();

    // The monitor is already running, so the volume can only be found by a later look. The skip
    // returns from the test, and the thread's destructor then stops the monitor.
    if (std::system(("mount -o loop '" + image.string() + "' '" + mount.string() + "'").c_str()) != 0)
        GTEST_SKIP() << "no loop mounts here";
    const std::string reader = "[" + reader_thread_name(mount.string()) + "] ";
    ASSERT_TRUE(wait_for_console(reader + "Journal OK")) << console.out();
    // Another test's volume may come in the same look, so the line need only name this one.
    const auto listed = [&] {
        // The list is searched line by line, because the start of the line and the quoted mount
        // point must stand in the same one.
        std::istringstream lines(console.out());
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("Диски для моніторингу: [") &&
                line.find("'" + mount.string() + "'") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(listed()) << console.out();
    // The temporary stream is closed at the end of the statement, so the test holds no open file
    // that would keep the volume busy.
    std::ofstream(mount / "on-the-stick.txt") << "x";
    EXPECT_TRUE(in_buffer(buffer, "created", p("mnt/on-the-stick.txt")));

    // Nothing of the journal keeps the volume busy.
    const int unmounted = std::system(("umount '" + mount.string() + "'").c_str());
    // If the volume is busy it is detached lazily before the ASSERT below ends the test, so that
    // TearDown does not meet a mounted volume in the folder it removes.
    if (unmounted != 0) std::system(("umount -l '" + mount.string() + "'").c_str());
    ASSERT_EQ(unmounted, 0) << "the volume was busy";
    ASSERT_TRUE(wait_for_console(reader + "Моніторинг завершено. Хендли закрито.")) << console.out();
    EXPECT_NE(
        console.out().find(reader + "The volume " + mount.string() + " was unmounted: its reader ends."),
        std::string::npos);
    // The reader of the first volume must have outlived the end of the other one.
    std::ofstream(root / "after.txt") << "x";
    EXPECT_TRUE(in_buffer(buffer, "created", p("after.txt")));
    // A reader that ends because its volume was unmounted is no lost thread, so the warning must
    // not appear.
    EXPECT_EQ(console.out().find("УВАГА! Один з потоків завершився."), std::string::npos);
}

// Without the journal's rights discovery finds no volume, the monitor ends with its message
// and the rest of the program goes on. Run in a child that gave its rights away.
TEST(UnprivilegedJournal, TheMonitorEndsWithItsMessageAndTheProgramLivesOn) {
    // The statement runs in a child process, so the rights it drops are not lost to the other
    // tests. The groups go before the user ID, since afterwards the process may no longer change
    // them. Exit code 3 means that the rights could not be dropped, 1 that a check failed and 0
    // that all held. The captured console is copied to stderr because gtest looks there for the
    // expected text.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
                // Becoming nobody drops every capability.
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    std::_Exit(3);
            }
            common::ConsoleCapture console;
            std::atomic<int> ticks = 0;
            {
                common::ServiceHost services;
                services.start("journal monitor", [](std::stop_token st) { start_monitoring2(true, st); });
                services.start("other", [&ticks](std::stop_token st) {
                    // The counter shows that this service is alive. It must still grow during the
                    // 100 ms after the monitor's message, and a running count of 1 then stands for
                    // this service alone.
                    while (common::sleep_for(st, 10ms))
                        ++ticks;
                });
                for (int i = 0; i < 500 && console.out().find("Моніторинг неможливий.") == std::string::npos;
                     ++i)
                    std::this_thread::sleep_for(10ms);
                const int before = ticks;
                std::this_thread::sleep_for(100ms);
                const bool lives_on = services.running() == 1 && ticks > before;
                services.stop_all(1s);
                const std::string out = console.out();
                const bool ended =
                    out.find("USN Journal НЕ знайдено на") != std::string::npos &&
                    out.find("На жодному NTFS диску не знайдено USN Journal. Моніторинг неможливий.") !=
                        std::string::npos &&
                    out.find("Диски для моніторингу") == std::string::npos;
                std::fputs(out.c_str(), stderr);
                std::_Exit(ended && lives_on ? 0 : 1);
            }
        },
        ::testing::ExitedWithCode(0), "Моніторинг неможливий");
}

} // namespace
} // namespace tessaly::journal
