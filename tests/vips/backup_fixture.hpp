/*
 * Gives backup tests a ready scene: a report file in a temporary folder, with paths for a backup
 * folder and a digest store. `run` calls the backup code under a pinned local time, so the names
 * of copies are predictable, while `names_in` and `stored` read back what the call left on disk.
 */
#pragma once
// A document with a backup folder and a digest store, shared by the backup's portable and
// POSIX-only tests.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/config/json_text.hpp"
#include "back_function/vips/backup.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::vips::backup_test {

// std::tm counts years from 1900 and months from 0: 2025-01-31 is stored as tm_year 125, tm_mon 0,
// tm_mday 31.
inline std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Directory order is unspecified, hence the sort. A folder that does not exist yields an empty
// list through `ec` instead of an exception.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(tessaly::test::u8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

class Backup : public ::testing::Test {
protected:
    std::vector<std::string> run(const std::vector<std::string>& files,
                                 std::tm when = at(2025, 1, 31, 23, 59, 59)) {
        return create_backup_on_change(files, tessaly::test::u8(backups), tessaly::test::u8(store),
                                       BackupOptions{.local_now = [when] { return when; }, .stop = {}});
    }
    config::Json stored() const { return config::parse_json_text(tessaly::test::read_file(store)); }

    // Must stay the first member: the initialisers below build their paths from it and write into
    // it.
    tessaly::test::TempDir dir;
    std::filesystem::path backups = dir / "docs/Backups";
    std::filesystem::path store = dir / "vips_hashes.json";
    std::filesystem::path report = dir.write("docs/report.txt", "quarterly figures");
};

} // namespace tessaly::vips::backup_test
