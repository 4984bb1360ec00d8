/*
 * Checks how the desktop configuration is interpreted, held in memory and stored. A table fixes
 * what read_enabled makes of a settings value, and the Model tests take a DesktopConfig through
 * load, change and save on a file in a temporary folder. They keep two states apart: the switch in
 * memory, which set_enabled moves, and the stored one, which follows the file.
 */
#include "back_function/desktop/desktop_config.hpp"

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::desktop {
namespace {

struct EnabledCase {
    const char* settings;
    // nullopt means that the settings give no usable answer, which is not the same as off.
    std::optional<bool> reading;
};

class ReadEnabled : public ::testing::TestWithParam<EnabledCase> {};

// The page, the tray and the supervisor all read the switch this way.
TEST_P(ReadEnabled, OneReadingForEveryReader) {
    EXPECT_EQ(read_enabled(Json::parse(GetParam().settings)), GetParam().reading) << GetParam().settings;
}

// Any number but zero is on, so 0.5 is not cut down to 0. A missing key is off, while a string, a
// null or settings that are no object have no reading.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadEnabled,
    ::testing::Values(EnabledCase{R"({"enabled": true})", true}, EnabledCase{R"({"enabled": false})", false},
                      EnabledCase{R"({"enabled": 1})", true}, EnabledCase{R"({"enabled": 0})", false},
                      EnabledCase{R"({"enabled": 0.5})", true}, EnabledCase{R"({})", false},
                      EnabledCase{R"({"enabled": "true"})", std::nullopt},
                      EnabledCase{R"({"enabled": null})", std::nullopt},
                      EnabledCase{R"([true])", std::nullopt}));

class Model : public ::testing::Test {
protected:
    test::TempDir dir;
    common::ConsoleCapture console;
    // Built last, since its path comes from dir, which must exist by then.
    DesktopConfig model{(dir / DESKTOP_CONFIG_NAME).string()};
};

TEST_F(Model, KeepsWhatItDoesNotUseAndWritesTheSwitchAsAFlag) {
    dir.write(DESKTOP_CONFIG_NAME,
              R"({"desktop_zones": {"A": {"name": "A", "coords": [0, 0, 10, 10], "x": 1}},
        "desktop_rules": [{"criterion": "Name", "note": "mine"}],
        "desktop_settings": {"check_frequency": 5, "enabled": 1, "theme": "dark"}, "version": 2})");
    ASSERT_TRUE(model.load());
    EXPECT_TRUE(model.enabled());
    EXPECT_TRUE(model.stored_enabled());
    EXPECT_EQ(model.check_frequency(), 5.0);
    ASSERT_TRUE(model.save());
    const Json saved = Json::parse(test::read_file(dir / DESKTOP_CONFIG_NAME));
    EXPECT_EQ(saved["desktop_zones"]["A"]["x"], 1);
    EXPECT_EQ(saved["desktop_rules"][0]["note"], "mine");
    // In JSON the number 1 does not equal true, so this shows that the switch was rewritten as a
    // flag.
    EXPECT_EQ(saved["desktop_settings"],
              Json::parse(R"({"check_frequency": 5, "enabled": true, "theme": "dark"})"));
    EXPECT_EQ(saved["version"], 2);
    std::vector<std::string> order;
    for (const auto& [key, value] : saved.items())
        order.push_back(key);
    EXPECT_EQ(order,
              (std::vector<std::string>{"desktop_zones", "desktop_rules", "desktop_settings", "version"}));
}

TEST_F(Model, AnUnusableFileResetsTheSettingsButKeepsZonesAndRulesInMemory) {
    dir.write(DESKTOP_CONFIG_NAME, R"({"desktop_zones": {"A": {}}, "desktop_rules": [{"criterion": "Name"}],
        "desktop_settings": {"check_frequency": 5, "enabled": true}})");
    ASSERT_TRUE(model.load());
    // The good load above is needed first: it supplies the zone and the rule that must outlive
    // this failure.
    dir.write(DESKTOP_CONFIG_NAME, "{ not json");
    EXPECT_FALSE(model.load());
    EXPECT_FALSE(model.enabled());
    EXPECT_FALSE(model.stored_enabled());
    EXPECT_EQ(model.check_frequency(), 1.0);
    EXPECT_EQ(model.zones().size(), 1u);
    EXPECT_EQ(model.rules().size(), 1u);
}

TEST_F(Model, TheStoredSwitchMovesOnlyWithAWrite) {
    model.set_enabled(true);
    EXPECT_FALSE(model.stored_enabled());
    ASSERT_TRUE(model.save());
    EXPECT_TRUE(model.stored_enabled());
    // The parent folder does not exist, so the next save has to fail, leaving memory at off and
    // the stored switch at on.
    model.set_path((dir / "missing" / DESKTOP_CONFIG_NAME).string());
    model.set_enabled(false);
    EXPECT_FALSE(model.save());
    EXPECT_TRUE(model.stored_enabled()) << "a failed write leaves the file as it was";
}

} // namespace
} // namespace tessaly::desktop
