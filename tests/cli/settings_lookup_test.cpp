// Where a settings file is looked for: the first folder that holds it, and the places named.
#include "back_function/config/settings_lookup.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;

TEST(SettingsLookup, TakesTheFirstFolderHoldingTheFileAndSaysWhereItLooked) {
    test::TempDir dir;
    dir.write("b/x.json", "{}");
    dir.write("c/x.json", "{}");
    const auto found = config::find_settings_file("x.json", {dir / "a", {}, dir / "a", dir / "b", dir / "c"});
    EXPECT_EQ(found.found, dir / "b" / "x.json");
    EXPECT_EQ(found.looked, (std::vector<fs::path>{dir / "a" / "x.json", dir / "b" / "x.json"}));

    const auto missing = config::find_settings_file("y.json", {dir / "a", dir / "b", dir / "c"});
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.places(), "looked in " + (dir / "a" / "y.json").string() + ", " +
                                    (dir / "b" / "y.json").string() + " and " +
                                    (dir / "c" / "y.json").string());
}

} // namespace
} // namespace tessaly
