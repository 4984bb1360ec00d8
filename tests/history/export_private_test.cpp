// The History's export holds what the history holds, so it is kept as private as the history.
#include <sys/stat.h>

#include <vector>

#include <gtest/gtest.h>

#include "back_function/history/history_export.hpp"
#include "back_function/history/history_store.hpp"
#include "tests/history/history_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::history {
namespace {

mode_t mode_of(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

TEST(HistoryExport, IsReadableByItsOwnerAloneWhateverTheUmaskAndWhateverItReplaces) {
    test::TempDir dir;
    const auto db = dir / "history.sqlite";
    {
        HistoryStore store(db, HistoryStore::Access::Record);
        std::vector<HistoryRow> rows{test::file_row(1714550400, "created", "/home/u/salary.xlsx")};
        store.add(rows);
    }
    HistoryStore store(db, HistoryStore::Access::Read);
    // An open umask, as a desktop session may have, and an earlier export open to everyone.
    const mode_t previous = ::umask(0);
    const auto replaced = dir.write("replaced.csv", "old");
    ::chmod(replaced.c_str(), 0666);
    for (const auto& [format, name] :
         {std::pair{ExportFormat::Csv, "new.csv"}, std::pair{ExportFormat::Json, "new.json"},
          std::pair{ExportFormat::Csv, "replaced.csv"}}) {
        const auto target = dir / name;
        const Exported exported = export_rows(store, {}, format, target);
        ASSERT_EQ(exported.error, "") << name;
        EXPECT_EQ(exported.rows, 1);
        EXPECT_EQ(mode_of(target), 0600u) << name;
    }
    ::umask(previous);
    EXPECT_NE(test::read_file(replaced).find("salary.xlsx"), std::string::npos);
}

} // namespace
} // namespace tessaly::history
