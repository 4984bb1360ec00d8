// Files a download or another program is still writing are left for a later pass, said once.
#include <chrono>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "back_function/automation/activity_log.hpp"
#include "back_function/automation/pass_plan.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/still_written.hpp"
#include "tests/automation/test_helpers.hpp"

namespace tessaly::automation {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Json;

// Checks which names count as unfinished downloads, then runs a preview and real passes over one
// folder where some files are still being written. File times are set by hand instead of waited
// for: two hours back is past the one-hour limit the preview and passes are given, so a backdated
// file counts as settled by age. The passes share one activity log, which shows what was told
// across them.
void make_old(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - 2h);
}

TEST(PartialDownloadName, IsKnownByItsEndingInAnyLetterCase) {
    // The false cases mark the limits: "x.parts" goes on past a known ending, "partial.txt" has
    // the word in front, and "download" has no dot before it.
    const struct {
        const char* name;
        bool partial;
    } cases[] = {{"x.pdf.part", true},
                 {"x.PART", true},
                 {"setup.exe.crdownload", true},
                 {"film.mkv.download", true},
                 {"a.partial", true},
                 {"movie.avi.!qB", true},
                 {"x.pdf", false},
                 {"partial.txt", false},
                 {"x.parts", false},
                 {"download", false}};
    for (const auto& c : cases)
        EXPECT_EQ(common::is_partial_download_name(c.name), c.partial) << c.name;
}

TEST(StillWritten, FilesBeingWrittenWaitAndAreTakenAtALaterPassToldOnce) {
    test::TempDir dir;
    common::ConsoleCapture quiet;
    const auto watched = dir / "watched";
    dir.write("watched/x.pdf", "");              // the browser's placeholder
    dir.write("watched/x.pdf.part", "download"); // and the download itself
    dir.write("watched/y.iso.crdownload", "chrome");
    dir.write("watched/fresh.txt", "being saved");
    make_old(dir.write("watched/old.txt", "settled"));
    // With these three as old as old.txt, age can't be what holds them back; only fresh.txt waits
    // because of its time.
    for (const char* name : {"x.pdf", "x.pdf.part", "y.iso.crdownload"})
        make_old(watched / name);
    const auto out = dir / "out";
    const Json rules = Json::array({test::rule("Name", "contains", "", "Move", out.string())});

    // The preview says what the pass will do.
    PassPlanOptions plan_options;
    plan_options.unchanged = 1h;
    // Planning with options can give an empty result when asked to stop; no stop token is set
    // here, so the result is dereferenced directly.
    const auto plan = *plan_pass(watched.string(), rules, plan_options);
    std::set<std::string> kept;
    for (const auto& k : plan.kept)
        if (k.reason.find("still being written") != std::string::npos)
            kept.insert(fs::path(k.path).filename().string());
    EXPECT_EQ(kept, (std::set<std::string>{"fresh.txt", "x.pdf", "x.pdf.part", "y.iso.crdownload"}));

    WorkerOptions options;
    // Must outlive a single pass: the same log goes to each run, so a repeated message would show
    // up in it.
    options.activity = std::make_shared<ActivityLog>();
    for (int pass = 0; pass < 3; ++pass)
        run_pass(watched.string(), rules, options, {}, 1h);
    EXPECT_TRUE(fs::exists(out / "old.txt"));
    for (const char* name : {"x.pdf", "x.pdf.part", "y.iso.crdownload", "fresh.txt"})
        EXPECT_TRUE(fs::exists(watched / name)) << name;
    // A multiset keeps duplicates, so a file told again in the second or third pass would break
    // the comparison below.
    std::multiset<std::string> waiting;
    for (const auto& a : options.activity->recent()) {
        if (!a.waiting) continue;
        waiting.insert(a.file);
        EXPECT_EQ(a.outcome, "still being written");
        EXPECT_FALSE(a.failed);
    }
    EXPECT_EQ(waiting, (std::multiset<std::string>{"fresh.txt", "x.pdf", "x.pdf.part", "y.iso.crdownload"}));

    // The download ends: the browser renames its part over the placeholder; the saved file settles.
    fs::rename(watched / "x.pdf.part", watched / "x.pdf");
    // Only this file needs backdating, since a rename keeps the old time already given to
    // x.pdf.part.
    make_old(watched / "fresh.txt");
    run_pass(watched.string(), rules, options, {}, 1h);
    EXPECT_EQ(test::read_file(out / "x.pdf"), "download");
    EXPECT_EQ(test::read_file(out / "fresh.txt"), "being saved");
    // Two hours old and still held, because its name keeps the download ending.
    EXPECT_TRUE(fs::exists(watched / "y.iso.crdownload"));
}

} // namespace
} // namespace tessaly::automation
