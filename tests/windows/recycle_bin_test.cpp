// The recycle bin of the Windows form under Wine. Wine's shell has no IFileOperation, so the
// older call carries the move, into Wine's own trash; the real recycle bin's rules (its size
// limit, a bin switched off) cannot be shown here. A drive that keeps no bin is: the script maps
// one as a removable drive and names it in TESSALY_REMOVABLE_DRIVE.
#include "platform/recycle_bin.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {

TEST(WindowsRecycleBin, MovesAFileAwayFromItsPlace) {
    test::TempDir dir;
    const auto file = dir.write("to recycle ä.txt", "x");
    EXPECT_FALSE(system_recycle_bin().move_to_recycle_bin(file));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(WindowsRecycleBin, TellsWhereTheItemWentSoThatItCanBePutBack) {
    test::TempDir dir;
    const auto file = dir.write("put back.txt", "content");
    std::filesystem::path in_bin;
    ASSERT_FALSE(system_recycle_bin().move_to_recycle_bin(file, in_bin));
    EXPECT_FALSE(std::filesystem::exists(file));
    if (in_bin.empty()) GTEST_SKIP() << "the shell's older call (Wine's) does not say where it put the item";
    EXPECT_EQ(test::read_file(in_bin), "content");
    std::filesystem::rename(in_bin, file);
    EXPECT_FALSE(system_recycle_bin().forget_restored(in_bin));
    EXPECT_EQ(test::read_file(file), "content");
}

TEST(WindowsRecycleBin, NothingThereIsAnError) {
    test::TempDir dir;
    EXPECT_EQ(system_recycle_bin().move_to_recycle_bin(dir / "none.txt"),
              std::errc::no_such_file_or_directory);
}

TEST(WindowsRecycleBin, AnItemOnADriveWithoutABinIsRefusedAndStays) {
    const char* drive = std::getenv("TESSALY_REMOVABLE_DRIVE");
    if (!drive || !*drive)
        GTEST_SKIP() << "no removable drive was mapped for this run (TESSALY_REMOVABLE_DRIVE)";
    const std::filesystem::path file = std::filesystem::path(drive) / "on removable drive.txt";
    {
        std::FILE* out = _wfopen(file.c_str(), L"wb");
        ASSERT_TRUE(out);
        std::fputs("keep me", out);
        std::fclose(out);
    }
    const auto ec = system_recycle_bin().move_to_recycle_bin(file);
    EXPECT_EQ(ec, make_error_code(RecycleRefusal::NoRecycleBin)) << ec.message();
    EXPECT_NE(ec.message().find("deleted for good"), std::string::npos);
    EXPECT_EQ(test::read_file(file), "keep me");
    std::filesystem::remove(file);
}

} // namespace
} // namespace tessaly::platform
