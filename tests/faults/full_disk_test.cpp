// Behaviour on a full disk: a small tmpfs, mounted in a mount namespace of the test's own
// (root only), is filled up, and each writer must fail without losing or half-writing data.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/automation/actions.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/config/profiles.hpp"
#include "back_function/history/history_recorder.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "back_function/vips/backup.hpp"
#include "tests/support/private_mounts.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::read_file;

// Only disk_ is small. dir_ stays on the ordinary file system, so a test can keep its source files
// or its store there, where writes still succeed, and run out of space just at the target.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
        // Keep the mount out of the rest of the system.
        if (const auto why = test::enter_private_mounts()) GTEST_SKIP() << *why;
        disk_ = dir_.path() / "disk";
        if (const auto why = test::mount_tmpfs(disk_, "size=2m")) GTEST_SKIP() << *why;
        // Set only after the mount has succeeded, so that a TearDown following a skip does not
        // unmount a path that was never mounted.
        mounted_ = true;
    }
    void TearDown() override {
        // MNT_DETACH takes the mount away even if a file on it is still open. dir_ is destroyed
        // after TearDown, when the mount is already gone.
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }

    // Fills the disk until nothing more fits; removing the filler frees the space again.
    void fill() {
        std::ofstream filler(disk_ / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        // The stream turns false at the first write that fails, which ends the loop. With 2 MiB in
        // all, at most 32 blocks of 64 KiB can fit.
        while (filler.write(block.data(), block.size())) {
        }
        filler.close();
        // Whatever small remainder is left goes too.
        for (int i = 0; i < 64; ++i) {
            std::ofstream crumb(disk_ / ("crumb" + std::to_string(i)), std::ios::binary);
            if (!(crumb << std::string(512, 'c'))) break;
        }
    }
    void free_space() {
        for (const auto& entry : fs::directory_iterator(disk_)) {
            const auto name = entry.path().filename().string();
            // rfind with position 0 is a prefix test. Only what fill() wrote is removed; files
            // that a test put on the disk itself stay.
            if (name == "filler" || name.rfind("crumb", 0) == 0) fs::remove(entry.path());
        }
    }

    test::TempDir dir_;
    fs::path disk_;
    bool mounted_ = false;
};

TEST_F(FullDisk, AFailedConfigurationWriteKeepsThePreviousFile) {
    const std::string path = (disk_ / "automation_config.json").string();
    const Json old_value = Json::array({Json::array({"/home/u/Downloads", Json{{"rules", Json::array()}}})});
    ASSERT_TRUE(config::writing_profs(path, old_value));
    const std::string before = read_file(path);
    fill();
    Json bigger = old_value;
    // The 200,000 characters make the new text far larger than any scrap of space fill() may have
    // left, so this write cannot succeed by luck.
    bigger.push_back(Json::array({std::string(200000, 'x'), Json::object()}));
    EXPECT_FALSE(config::writing_profs(path, bigger));
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(config::reading_profs(false, path), old_value);
    // A temporary file left behind would go on taking space on a disk that has none.
    for (const auto& entry : fs::directory_iterator(disk_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << "left " << entry.path();
}

TEST_F(FullDisk, AFailedBackupCopyIsReportedAndRetriedOnceThereIsRoom) {
    // The source and the hash store lie outside the small disk, so the copy is the only step that
    // can run out of room.
    const auto file = dir_.write("report.docx", std::string(300000, 'r'));
    const std::string store = (dir_ / "vips_hashes.json").string();
    const std::string backups = (disk_ / "Backups").string();
    // Created before fill(), because making a folder on a full disk could fail by itself and hide
    // the failure this test is after.
    fs::create_directory(backups);
    fill();
    common::ConsoleCapture console;
    const auto failed = vips::create_backup_on_change({file.string()}, backups, store);
    ASSERT_EQ(failed.size(), 1u);
    // The Ukrainian word for "error" marks a failed event; the retry below is judged by its
    // absence.
    EXPECT_NE(failed[0].find("ПОМИЛКА"), std::string::npos) << failed[0];
    for (const auto& entry : fs::directory_iterator(backups))
        ADD_FAILURE() << "partial copy left: " << entry.path();

    free_space();
    // Same unchanged file and same store as before. Had the failed run recorded the file as backed
    // up, this call would have nothing to do and the size check below would fail.
    const auto retried = vips::create_backup_on_change({file.string()}, backups, store);
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_EQ(retried[0].find("ПОМИЛКА"), std::string::npos) << retried[0];
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
        EXPECT_EQ(read_file(entry.path()), std::string(300000, 'r'));
        ++copies;
    }
    EXPECT_EQ(copies, 1);
}

TEST_F(FullDisk, AMoveThatFailsHalfWayAcrossVolumesLeavesTheSourceInPlace) {
    const std::string content(1024 * 1024, 'm'); // larger than the room left
    const auto source = dir_.write("video.mp4", content);
    fill();
    free_space();
    {
        // 2048 KiB less 1536 KiB leaves 512 KiB for a file of 1024 KiB, so the copy starts well
        // and fails midway. The enclosing block closes the stream, which flushes the filler before
        // the move begins.
        std::ofstream filler(disk_ / "filler", std::ios::binary);
        filler << std::string(1536 * 1024, 'f'); // leaves about half of the file's size
    }
    // The source and the target are on different file systems, where a plain rename is impossible,
    // so the data has to be copied and the source may go only after that.
    const auto ec = common::move_file(source, disk_ / "video.mp4");
    EXPECT_EQ(ec, std::errc::no_space_on_device) << ec.message();
    EXPECT_EQ(read_file(source), content);
    EXPECT_FALSE(fs::exists(disk_ / "video.mp4"));

    common::ConsoleCapture console;
    // The same failure through the automation action, which takes the destination folder as JSON
    // and reports by returning false and logging the reason.
    EXPECT_FALSE(automation::move_file_action(source.string(), Json(disk_.string())));
    EXPECT_EQ(read_file(source), content);
    EXPECT_FALSE(fs::exists(disk_ / "video.mp4"));
    EXPECT_NE(console.err().find("ERROR:root:[Move] ERROR: No space left on device: "), std::string::npos)
        << console.err();
}

TEST_F(FullDisk, AFullDiskStopsTheHistoryButNeverTheJournal) {
    using namespace std::chrono_literals;
    history::HistoryRecorder::Options options;
    options.file = disk_ / "state" / "history.sqlite";
    options.batch_interval = 20ms;
    options.retry_interval = 20ms;
    auto recorder = std::make_shared<history::HistoryRecorder>(options);
    // Must succeed while there is still room, so that the recorder is already working when the
    // disk fills up.
    ASSERT_TRUE(recorder->flush(5s));
    journal::EventBuffer buffer;
    buffer.set_observer(recorder);
    fill();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr int EVENTS = 2000;
    for (int i = 0; i < EVENTS; ++i) {
        journal::JournalEvent e;
        e.action_type = "created";
        // Each path has over 60 characters, so 2000 events carry more than 120,000 bytes of path
        // text alone.
        e.src_path = "/home/u/a rather long folder name for the page to fill/file " + std::to_string(i);
        e.exact_time = now + i * 0.001;
        buffer.add_event(e, false);
    }
    EXPECT_EQ(buffer.snapshot().size(), 50u); // the journal went on
    // Polls up to 200 times for the wanted state. The result of flush() is ignored, since the
    // status decides, and it is read once more after the loop.
    const auto wait_for = [&](bool recording) {
        for (int i = 0; i < 200 && recorder->status().recording != recording; ++i) {
            recorder->flush(2s);
            std::this_thread::sleep_for(10ms);
        }
        return recorder->status().recording == recording;
    };
    // The recorder must have met the full disk before space is freed; otherwise there might be no
    // gap to account for.
    ASSERT_TRUE(wait_for(false));
    EXPECT_NE(recorder->status().message.find("the disk is full"), std::string::npos)
        << recorder->status().message;
    free_space();
    journal::JournalEvent later;
    later.action_type = "deleted";
    later.src_path = "/home/u/after";
    later.exact_time = now + 10;
    buffer.add_event(later, false);
    ASSERT_TRUE(wait_for(true));
    // The order matters: write out what is pending, detach the recorder from the buffer, then drop
    // it. If the buffer still held it, reset() would not destroy it before the file is opened for
    // reading.
    recorder->flush(2s);
    buffer.set_observer(nullptr);
    recorder.reset();
    // Every event is in the file, or counted in the row that says what was not recorded.
    history::HistoryStore store(options.file, history::HistoryStore::Access::Read);
    std::int64_t accounted = 0;
    bool said_why = false;
    for (const auto& row : store.search({.limit = 100'000})) {
        // A dropped row stands for row.count events and any other row for one. For example, 300
        // stored events, a dropped row counting 1700 and the later event give 2001, which is
        // EVENTS + 1.
        accounted += row.kind == history::KIND_DROPPED ? row.count : 1;
        said_why =
            said_why || history::row_text(row).find("not recorded: the disk was full") != std::string::npos;
    }
    EXPECT_EQ(accounted, EVENTS + 1);
    EXPECT_TRUE(said_why);
}

} // namespace
} // namespace tessaly
