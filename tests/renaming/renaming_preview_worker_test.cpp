// A keystroke never waits for the preview still under way: the old worker is asked to stop, its
// result is dropped, and the new preview shows once the old one has ended.
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "main/RenamingMenu.hpp"
#include "main/RenamingTransformsBox.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly {
namespace {
using config::Json;

// A preview that ignores its stop token and holds until the test lets it go (or 15 s pass),
// as a slow expression on a huge folder would.
class HeldPreviews {
public:
    renaming::RenameSummary run(const std::string& new_name) {
        std::unique_lock lock(mutex_);
        const int mine = ++entered_;
        changed_.notify_all();
        const bool released =
            changed_.wait_for(lock, std::chrono::seconds(15), [&] { return released_ >= mine; });
        if (!released) timed_out_ = true;
        renaming::RenameSummary plan;
        plan.outcomes.push_back({"a.txt", renaming::RenameOutcome::Kind::Renamed, new_name, {}, {}});
        return plan;
    }
    void release_one() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    bool timed_out() {
        std::lock_guard lock(mutex_);
        return timed_out_;
    }
    ~HeldPreviews() { // never leave a worker held when a test fails early
        std::lock_guard lock(mutex_);
        released_ = 1 << 20;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0, released_ = 0;
    bool timed_out_ = false;
};

class RenamingPreviewWorker : public ::testing::Test {
protected:
    RenamingPreviewWorker() {
        common::set_resource_folder(resources.path());
        ::setenv("XDG_STATE_HOME", test::u8(state.path()).c_str(), 1);
        folder.write("a.txt", "a");
        Json profile{{"source_folder", test::u8(folder.path())},
                     {"file_extensions", Json::array()},
                     {"field_config", Json::array({test::text_field("same")})}};
        resources.write("renaming_config.json", config::json_text(Json{{"Custom", profile}}, 4));
    }
    static QString cell(const RenamingMenu& page) {
        auto* table = page.findChild<QTreeWidget*>("fileTable");
        for (int i = 0; i < table->topLevelItemCount(); ++i)
            if (table->topLevelItem(i)->text(0) == "a.txt")
                return table->topLevelItem(i)->text(RenamingMenu::NEW_NAME_COLUMN);
        return "(no row)";
    }

    HeldPreviews held; // outlives the page, whose destructor joins the workers
    test::TempDir resources, state, folder;
};

TEST_F(RenamingPreviewWorker, AKeystrokeDuringASlowPreviewNeitherWaitsNorShowsTheOldResult) {
    RenamingMenu page(nullptr, nullptr);
    std::atomic<int> calls = 0;
    page.set_preview_engine([&](const std::string&, const Json&, const renaming::RenameOptions&) {
        return held.run(++calls == 1 ? "old.txt" : "new.txt");
    });
    ASSERT_TRUE(test::wait_until([&] { return held.entered() == 1; }));
    const auto before = page.preview_generation();

    // The keystroke's preview is asked for while the first still runs; the GUI thread goes on.
    page.transforms_box()->add_transform(Json{{"type", "spaces"}});
    ASSERT_TRUE(test::wait_until([&] { return page.preview_generation() > before; }));
    EXPECT_FALSE(held.timed_out()) << "the GUI thread waited for the held preview";
    held.release_one();

    // The new worker starts once the old has ended; whatever the old one posted has been delivered.
    ASSERT_TRUE(test::wait_until([&] { return held.entered() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_NE(cell(page), "old.txt");
    held.release_one();
    EXPECT_TRUE(test::wait_until([&] { return cell(page) == "new.txt"; })) << cell(page).toStdString();
    EXPECT_FALSE(held.timed_out());
}

} // namespace
} // namespace tessaly
