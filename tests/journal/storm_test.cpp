/*
 * Checks how a burst of file events mutes a top-level folder, and what the mute then holds back.
 * The parameterised cases settle which folder a path is counted under. The detector tests call
 * check_for_storm with hand-picked times and inspect the history and mutes it leaves in a
 * StormState. The fixture tests send journal records through ClassifierRig instead, where the
 * rig's clock gives the time, and count the events that come out.
 */
#include "back_function/journal/storm.hpp"

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/journal/journal_test_support.hpp"

namespace tessaly::journal {
namespace {
using test::ClassifierRig;
using test::UsnRec;

struct TopCase {
    const char* path;
    const char* top;
};
class TopLevelWindows : public ::testing::TestWithParam<TopCase> {};
TEST_P(TopLevelWindows, IsTheFirstFolderBelowTheRoot) {
    EXPECT_EQ(get_top_level_folder(GetParam().path, PathConventions::for_windows()), GetParam().top);
}
// Separators of either kind, repeated or trailing, are normalised before the first folder is
// taken, and ".." is resolved first: C:\Users\..\Data\.\x becomes C:\Data\x, so the answer is
// C:\Data. A bare "C:" gains its backslash.
INSTANTIATE_TEST_SUITE_P(Paths, TopLevelWindows,
                         ::testing::Values(TopCase{"C:\\Users\\user1\\Documents", "C:\\Users"},
                                           TopCase{"D:\\Photos\\2024", "D:\\Photos"}, TopCase{"C:\\", "C:\\"},
                                           TopCase{"C:", "C:\\"}, TopCase{"C:/Users//x/", "C:\\Users"},
                                           TopCase{"C:\\Users\\..\\Data\\.\\x", "C:\\Data"},
                                           TopCase{"C:\\\\\\Data", "C:\\Data"}));

class TopLevelLinux : public ::testing::TestWithParam<std::tuple<const char*, const char*, const char*>> {};
TEST_P(TopLevelLinux, IsTheFirstFolderBelowTheMountPoint) {
    const auto [mount, path, top] = GetParam();
    EXPECT_EQ(get_top_level_folder(path, PathConventions::for_mount(mount)), top);
}
// Each tuple is mount point, path, expected folder. The folder is the first one below the mount,
// not below "/". A path that is the mount point itself gives the mount as it was configured, hence
// the trailing slash in the last case.
INSTANTIATE_TEST_SUITE_P(
    Paths, TopLevelLinux,
    ::testing::Values(std::tuple{"/", "/home/user1/Documents", "/home"}, std::tuple{"/", "/", "/"},
                      std::tuple{"/", "//tmp/./x/../y", "/tmp"},
                      std::tuple{"/mnt/data", "/mnt/data/Photos/2024", "/mnt/data/Photos"},
                      std::tuple{"/mnt/data/", "/mnt/data", "/mnt/data/"}));

// Direct calls of the detector, one per event, at the given times.
struct Detector {
    // Carried from one event to the next, so a test builds up history and mutes simply by calling
    // event() repeatedly.
    StormState state;
    PathConventions conv = PathConventions::for_windows();
    bool event(double t, const std::string& folder = "C:\\Users\\user1\\Downloads") {
        return check_for_storm(folder, get_top_level_folder(folder, conv), t, state.folder_event_timestamps,
                               state.muted_folders, "Drive-C", false, conv);
    }
};

TEST(CheckForStorm, TheFiftiethEventWithinASecondMutesTheTopLevelFolder) {
    common::ConsoleCapture console;
    Detector d;
    for (int i = 0; i < 49; ++i)
        EXPECT_FALSE(d.event(1000.0 + i * 0.01)) << i;
    // The 49 events before this one end at 1000.48. This one makes 50 within 1000.5 - 1000.0 = 0.5
    // s, the figure printed in the message below.
    EXPECT_TRUE(d.event(1000.5));
    // The mute runs ten seconds from the event that set it off, 1000.5 to 1010.5, and its end is
    // exclusive: 1010.49 is still muted, 1010.5 is not.
    EXPECT_TRUE(is_muted(d.state.muted_folders, "C:\\Users", 1000.6));
    EXPECT_TRUE(is_muted(d.state.muted_folders, "C:\\Users", 1010.49));
    EXPECT_FALSE(is_muted(d.state.muted_folders, "C:\\Users", 1010.5));
    EXPECT_FALSE(is_muted(d.state.muted_folders, "C:\\Data", 1000.6));
    EXPECT_EQ(console.out(),
              "\n[!!!] STORM DETECTED! (Drive-C) Заглушено папку верхнього рівня: C:\\Users на 10 сек.\n"
              " \u00a0 \u00a0 \u00a0(Причина: 50 подій за 0.500 сек у C:\\Users\\user1\\Downloads)\n");
}

TEST(CheckForStorm, IsASlidingWindowOverTheLastFiftyEvents) {
    common::ConsoleCapture console;
    Detector d;
    // 50 events over 1.18 s: no storm.
    EXPECT_FALSE(d.event(1000.0));
    // These 49 run from 1000.7 to 1001.18. Together with the event at 1000.0 they make fifty, but
    // the oldest is too far back; the next event pushes it out of the window.
    for (int i = 1; i < 50; ++i)
        EXPECT_FALSE(d.event(1000.7 + (i - 1) * 0.01)) << i;
    // The 51st: the last 50 now span 0.49 s.
    EXPECT_TRUE(d.event(1001.19));
    EXPECT_NE(console.out().find("(Причина: 50 подій за 0.490 сек у"), std::string::npos);
}

TEST(CheckForStorm, CountingStartsAfreshAfterAStorm) {
    common::ConsoleCapture console;
    Detector d;
    for (int i = 0; i < 50; ++i)
        d.event(1000.0 + i * 0.001);
    // The first burst ended at 1000.049, so its ten-second mute is over by 1011.0. Forty-nine new
    // events are not enough, whatever came before; the fiftieth, at 1011.1, is.
    for (int i = 0; i < 49; ++i)
        EXPECT_FALSE(d.event(1011.0 + i * 0.001)) << i;
    EXPECT_TRUE(d.event(1011.1));
}

TEST(CheckForStorm, TheHistoryOfAFolderLasts300sFromItsFirstEvent) {
    Detector d;
    d.event(0.0);
    for (int i = 0; i < 48; ++i)
        d.event(299.0 + i * 0.001);
    // The ring made at 0.0 expires at 300 s, so the count starts again there.
    EXPECT_FALSE(d.event(300.5));
    // History is kept under the top-level folder, not the folder of the event. Had the old ring
    // survived, it would hold 1 + 48 + 1 = 50 times here.
    EXPECT_EQ(d.state.folder_event_timestamps.find("C:\\Users", 300.5)->size(), 1u);
}

TEST(CheckForStorm, TheRootIsNeverMutedAndSaysSoWithDebug) {
    common::ConsoleCapture console;
    StormState state;
    const auto conv = PathConventions::for_windows();
    // Debug is on for the first call alone, so the exact comparison below expects one message
    // although sixty events arrive, more than enough to mute an ordinary folder.
    for (int i = 0; i < 60; ++i)
        EXPECT_FALSE(check_for_storm("C:\\", "C:\\", 1000.0 + i * 0.001, state.folder_event_timestamps,
                                     state.muted_folders, "Drive-C", i == 0, conv));
    EXPECT_EQ(console.out(), "\n[STORM] Виявлено активність у корені C:, але глушіння кореня заборонено.\n");
    const auto lin = PathConventions::for_mount("/");
    console.clear();
    EXPECT_FALSE(check_for_storm("/", "/", 0, state.folder_event_timestamps, state.muted_folders, "Drive-/",
                                 true, lin));
    EXPECT_EQ(console.out(), "\n[STORM] Виявлено активність у корені /, але глушіння кореня заборонено.\n");
}

TEST(CheckForStorm, SystemFoldersAreNotCounted) {
    Detector d;
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(d.event(1000.0 + i * 0.001, "C:\\$Recycle.Bin\\S-1-5-21"));
    // An empty map shows that such events leave no history at all, rather than being counted and
    // then excused.
    EXPECT_EQ(d.state.folder_event_timestamps.size(), 0u);
}

// Through the classifier: 50 creations in C:\Users\user1\Downloads within a burst.
class StormThroughTheReader : public ::testing::Test {
protected:
    void SetUp() override {
        rig.resolver.paths = {{1, "C:\\"},
                              {2, "C:\\Users\\user1\\Downloads"},
                              {3, "C:\\Users\\user2"},
                              {4, "C:\\Data"},
                              {5, "C:\\$Recycle.Bin\\S-1"}};
    }
    void creations(std::uint64_t folder, int count, std::uint64_t first_id, double step) {
        for (int i = 0; i < count; ++i) {
            // One record per read, with the clock moved on afterwards: count records span (count -
            // 1) * step seconds, and the clock ends one step past the last. Names repeat after 26,
            // but the file references stay distinct.
            rig.read({{.file_ref = first_id + i,
                       .parent_ref = folder,
                       .reason = reason::FILE_CREATE_FLAG,
                       .name = std::u16string{u'f', char16_t(u'a' + i % 26)}}});
            rig.clock.advance(step);
        }
    }
    common::ConsoleCapture console;
    ClassifierRig rig;
};

TEST_F(StormThroughTheReader, MutesTheSharedTopLevelFolderForTenSeconds) {
    creations(2, 50, 1000, 0.005);
    // The fiftieth creation sets off the mute and is itself dropped, which leaves 49.
    EXPECT_EQ(rig.events.size(), 49u);
    // C:\Users\user2 shares the top-level folder C:\Users, and the old-name halves are dropped too.
    rig.read({{.file_ref = 1, .parent_ref = 3, .reason = reason::FILE_CREATE_FLAG, .name = u"x.txt"}});
    rig.read({{.file_ref = 2, .parent_ref = 3, .reason = reason::RENAME_OLD_NAME_FLAG, .name = u"old.txt"}});
    EXPECT_EQ(rig.events.size(), 49u);
    // Another top-level folder goes on.
    rig.read({{.file_ref = 3, .parent_ref = 4, .reason = reason::FILE_CREATE_FLAG, .name = u"y.txt"}});
    EXPECT_EQ(rig.events.size(), 50u);
    // The mute began 49 * 0.005 = 0.245 s after the first creation and the clock already stood at
    // 0.250, so ten more seconds land just past its end.
    rig.clock.advance(10.0);
    // The rename's old half was dropped during the mute, so its new half gives nothing.
    rig.read({{.file_ref = 2, .parent_ref = 3, .reason = reason::RENAME_NEW_NAME_FLAG, .name = u"new.txt"}});
    EXPECT_EQ(rig.events.size(), 50u);
    // A fresh creation in the same folder comes through, which proves the mute is over and that
    // the rename above was silent only for want of its old half.
    rig.read({{.file_ref = 4, .parent_ref = 3, .reason = reason::FILE_CREATE_FLAG, .name = u"z.txt"}});
    EXPECT_EQ(rig.events.size(), 51u);
}

TEST_F(StormThroughTheReader, FiftyRecordsOfOneBufferAreAStormWhateverTheirJournalTimes) {
    std::vector<UsnRec> burst;
    // The journal times lie ten seconds apart, 490 s in all, and would never make a storm. The
    // clock does not move during a single read, so by arrival time all fifty coincide.
    for (int i = 0; i < 50; ++i)
        burst.push_back({.file_ref = std::uint64_t(5000 + i),
                         .parent_ref = 2,
                         .reason = reason::FILE_CREATE_FLAG,
                         .name = std::u16string{u'n', char16_t(u'a' + i % 26)},
                         .timestamp = test::filetime(1'600'000'000.0 + 10.0 * i)});
    rig.read(burst);
    EXPECT_EQ(rig.events.size(), 49u);
    EXPECT_NE(console.out().find("C:\\Users на 10 сек."), std::string::npos);
}

TEST_F(StormThroughTheReader, RootFilesAndRecycleBinDeletionsAreNeverMuted) {
    creations(1, 60, 2000, 0.001);
    EXPECT_EQ(rig.events.size(), 60u);
    // Each pass is a move from C:\Data to the recycle bin, its two halves joined by the shared
    // file reference, and yields one event. Sixty of them in 0.06 s would mute C:\Data if they
    // were counted against it.
    for (int i = 0; i < 60; ++i) {
        rig.read({{.file_ref = std::uint64_t(3000 + i),
                   .parent_ref = 4,
                   .reason = reason::RENAME_OLD_NAME_FLAG,
                   .name = u"d.txt"},
                  {.file_ref = std::uint64_t(3000 + i),
                   .parent_ref = 5,
                   .reason = reason::RENAME_NEW_NAME_FLAG,
                   .name = u"$R1.txt"}});
        rig.clock.advance(0.001);
    }
    EXPECT_EQ(rig.events.size(), 120u);
    EXPECT_EQ(console.out().find("STORM DETECTED"), std::string::npos);
}

} // namespace
} // namespace tessaly::journal
