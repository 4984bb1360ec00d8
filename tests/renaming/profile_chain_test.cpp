// Profiles keep the whole renaming chain, and a profile of the old fields alone is written exactly
// as it always was.
#include <gtest/gtest.h>

#include "back_function/renaming/renaming_profiles.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly::renaming {
namespace {
using config::Json;

// Each test gets its own folder. dir is declared before profiles because members are built in that
// order and the path of profiles is made from dir.
class ProfileChainFile : public ::testing::Test {
protected:
    test::TempDir dir;
    RenamingProfiles profiles{dir / "renaming_config.json"};
};

// The text goes through load(), put() with the values just read, and save(). "Legacy" is never
// put, so it also shows that an untouched entry, with its null folder and its template string,
// survives a save.
TEST_F(ProfileChainFile, AProfileOfTheOldFieldsIsWrittenBackByteForByte) {
    // As the program has always written it: indent 4, UTF-8 kept, members in the page's order.
    const std::string text = R"j({
    "Camera shots": {
        "source_folder": "/photos",
        "file_extensions": [
            "jpg"
        ],
        "field_config": [
            {
                "display_text": "Фото",
                "data_type": "Text",
                "format": "",
                "separator": "_",
                "if_absent": "Skip File"
            },
            {
                "display_text": "",
                "data_type": "Date",
                "format": "%Y-%m-%d",
                "separator": "",
                "if_absent": "Use Fallback"
            }
        ],
        "parameters": {
            "separator": "-"
        }
    },
    "Legacy": {
        "naming_template": "IMG_DATETIME",
        "source_folder": null
    }
})j";
    dir.write("renaming_config.json", text);
    ASSERT_EQ(profiles.load().status, RenamingProfilesLoad::Status::Loaded);
    const Json& shots = *profiles.find("Camera shots");
    // A copy, so the field list does not depend on the stored entry while put() writes under the
    // same name.
    Json fields = shots.at("field_config");
    // The type is passed as ".jpg" but must be stored as "jpg". The chain read from an entry
    // without chain members must add none to the file.
    profiles.put("Camera shots", std::string("/photos"), ".jpg", fields, profile_chain(shots));
    ASSERT_FALSE(profiles.save().error);
    EXPECT_EQ(test::read_file(dir / "renaming_config.json"), text);
}

// Fields and chain go to disk and come back, then an empty chain is put over them.
TEST_F(ProfileChainFile, TheTransformsTheOrderAndTheCounterAreKeptAndGoWhenEmptied) {
    Json counter = test::field("Counter");
    counter["start"] = 5, counter["step"] = 2, counter["padding"] = 3;
    Json tag = test::field("Tag", "artist");
    tag["fallback"] = "Unknown";
    const Json fields = Json::array({counter, tag});
    ProfileChain chain;
    chain.transforms = Json::array({Json{{"type", "case"}, {"name", "lower"}}});
    chain.order = "media-date";
    profiles.put("Trip", std::nullopt, "All", fields, chain);
    ASSERT_FALSE(profiles.save().error);

    // A second object has to read the file, so the values checked below come from disk and not
    // from the memory of the first.
    RenamingProfiles again(dir / "renaming_config.json");
    again.load();
    const Json& trip = *again.find("Trip");
    const auto read = profile_chain(trip);
    EXPECT_EQ(read.transforms, chain.transforms);
    EXPECT_EQ(read.order, "media-date");
    const Json records = profile_field_records(trip);
    EXPECT_EQ(records[0]["start"], 5);
    EXPECT_EQ(records[0]["step"], 2);
    EXPECT_EQ(records[0]["padding"], 3);
    EXPECT_EQ(records[1]["fallback"], "Unknown");
    // The counter's numbers stay on its own record and are not spread to the others.
    EXPECT_FALSE(records[1].contains("start"));

    // Putting an empty chain must take the two members out, not leave them there empty. find() is
    // called afresh because trip refers to the entry as it was before this put().
    again.put("Trip", std::nullopt, "All", fields, ProfileChain{});
    EXPECT_FALSE(again.find("Trip")->contains("transforms"));
    EXPECT_FALSE(again.find("Trip")->contains("counter_order"));
}

} // namespace
} // namespace tessaly::renaming
