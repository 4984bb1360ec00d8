/*
 * Checks the lowercasing of UTF-8 text over several scripts, and that characters without case and
 * bytes that do not decode pass through unchanged.
 */
#include "back_function/common/text_case.hpp"

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {

TEST(LowerUtf8, LowersTheScriptsOfFileNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"Notes.TXT", "notes.txt"},
        {"ÀÉÎÕÜ×ÿ", "àéîõü×ÿ"},                     // Latin-1; the multiplication sign has no case
        {"ŁÓDŹ ŽĄ Ÿ", "łódź žą ÿ"},                 // Latin Extended-A
        {"ЗВІТ Їжак Ґанок Є", "звіт їжак ґанок є"}, // Ukrainian
        {"ΑΘΉΝΑ", "αθήνα"},
        {"ＡＢＣ", "ａｂｃ"},
        {"emoji 😀 stays", "emoji 😀 stays"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(lower_utf8(in), out) << in;
}

// The literals are split because a hex escape takes in every hex digit after it, so "\xffB" would
// not be two bytes. 0xFF can never start a character, and 0xC3 at the end lacks its second byte;
// the letters around them are still lowered.
TEST(LowerUtf8, KeepsBytesThatAreNotUtf8) {
    EXPECT_EQ(lower_utf8("A\xff"
                         "B\xc3"),
              "a\xff"
              "b\xc3");
    EXPECT_EQ(lower_utf8(""), "");
}

TEST(LowerUtf8, LowersAccentedLatinGreekAndCyrillicLetters) {
    EXPECT_EQ(lower_utf8("ReadMe.TXT"), "readme.txt");
    EXPECT_EQ(lower_utf8("ÄÖÜ ÉÇ"), "äöü éç");
    EXPECT_EQ(lower_utf8("ŁÓDŹ"), "łódź");
    EXPECT_EQ(lower_utf8("ΑΘΗΝΑ"), "αθηνα");
    EXPECT_EQ(lower_utf8("ҐЄІЇ ЗВІТ Ё"), "ґєії звіт ё");
    EXPECT_EQ(lower_utf8("日本 1×2"), "日本 1×2");
    EXPECT_EQ(lower_utf8("A\xff"
                         "B"),
              "a\xff"
              "b");
}

} // namespace
} // namespace tessaly::common
