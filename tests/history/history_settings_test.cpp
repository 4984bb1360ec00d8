/*
 * Checks that the history limits fall back to defaults without a file, are held within bounds when
 * read, and survive a save along with members the settings do not know.
 */
#include "back_function/history/history_settings.hpp"

#include <gtest/gtest.h>

#include "back_function/config/profiles.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::history {
namespace {

TEST(HistorySettings, DefaultsBoundsAndUnknownMembers) {
    test::TempDir dir;
    const std::string path = (dir / "history_settings.json").string();
    HistorySettings settings(path);
    EXPECT_EQ(settings.load().days, 30); // no file yet
    EXPECT_EQ(settings.load().max_bytes, std::int64_t{1} << 30);

    // Zero days is raised to the minimum and the huge size cut to the maximum; shifting MiB left
    // by 20 gives bytes.
    dir.write("history_settings.json", R"({"retention_days": 0, "max_size_mib": 1e12, "theme": "dark"})");
    EXPECT_EQ(settings.load().days, HistorySettings::MIN_DAYS);
    EXPECT_EQ(settings.load().max_bytes, std::int64_t{HistorySettings::MAX_MIB} << 20);

    ASSERT_TRUE(settings.save({.days = 7, .max_bytes = std::int64_t{64} << 20}));
    EXPECT_FALSE(settings.save({.days = 7, .max_bytes = std::int64_t{64} << 20}).kept_aside);
    EXPECT_EQ(settings.load().days, 7);
    EXPECT_EQ(settings.load().max_bytes, std::int64_t{64} << 20);
    // Both saves had to keep the foreign member.
    EXPECT_EQ(config::reading_profs(false, path).value("theme", ""), "dark");
}

} // namespace
} // namespace tessaly::history
