/*
 * Runs rename steps, given as JSON, on a base name and its extension and checks the name that
 * comes out; a last test checks the order in which names sort. Each case of the table goes through
 * read_transforms, which must report no error, and then through apply_transforms, which changes
 * the base and the extension in place. Faulty records are tested at the reading stage alone, where
 * the message has to say which record is meant and no step may be kept.
 */
#include "back_function/renaming/name_transforms.hpp"

#include <gtest/gtest.h>

#include "back_function/renaming/rename_order.hpp"

namespace tessaly::renaming {
namespace {
using config::Json;

struct TransformCase {
    const char* label;
    const char* steps; // a JSON list of transform records
    const char* base;
    const char* ext;
    const char* want; // base and extension after the steps
};

// GoogleTest finds this function through the namespace of the type and prints the label for a
// failing case in place of the raw bytes of the struct.
void PrintTo(const TransformCase& c, std::ostream* os) {
    *os << c.label;
}

// Case steps work on letters, not bytes, and treat name and extension apart. Sentence case raises
// the first letter and not the first character, so 01 ÉTÉ À PARIS becomes 01 Été à paris, and
// upper case leaves ß as it is.
class Transforms : public ::testing::TestWithParam<TransformCase> {};

TEST_P(Transforms, GiveTheNameInOrder) {
    const auto& c = GetParam();
    const auto read = read_transforms(config::parse_json_text(c.steps));
    // This has to stop the test. After a reading error the list is empty and the name would stay
    // unchanged, which is just what the case about letter case expects.
    ASSERT_EQ(read.error, "");
    std::string base = c.base, ext = c.ext;
    // Each step sees the result of the one before. my__holiday_photo first gets blanks for its
    // underscores, then capitals as My  Holiday Photo, and only the last step reduces the double
    // blank to one.
    apply_transforms(read.transforms, base, ext);
    // Only the joined name is compared. For COM1.tar with .gz the mark must stand before the first
    // dot, giving COM1~.tar.gz, because Windows reserves a device name whatever follows the dot.
    // Trailing dots and blanks are replaced one by one, so the three at the end of notes become
    // three underscores.
    EXPECT_EQ(base + ext, c.want);
}

// The labels hold blanks and commas, which test names may not, so no name generator is passed and
// the cases are numbered. Positions count characters from 0, and from the end they say how many
// stay behind: with position 1 and count 2, abcdef keeps f, loses de and gives abcf. A position or
// count that reaches past the end is cut there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Transforms,
    ::testing::Values(
        TransformCase{"plain replace, every match, on the name only",
                      R"([{"type":"replace","find":"a","with":"o"}])", "banana", ".a", "bonono.a"},
        TransformCase{"plain replace takes dots and dollars as they are",
                      R"([{"type":"replace","find":".","with":"$1"}])", "a.b.c", ".txt", "a$1b$1c.txt"},
        TransformCase{"plain replace, first match only",
                      R"([{"type":"replace","find":"a","with":"o","all":false}])", "banana", ".txt",
                      "bonana.txt"},
        TransformCase{"plain replace ignoring case",
                      R"([{"type":"replace","find":"IMG","with":"Photo","ignore_case":true}])", "img_0042",
                      ".JPG", "Photo_0042.JPG"},
        TransformCase{"letter case counts unless told", R"([{"type":"replace","find":"IMG","with":"Photo"}])",
                      "img_0042", ".JPG", "img_0042.JPG"},
        TransformCase{"regular expression with capture groups",
                      R"J([{"type":"replace","find":"^(\\d+) - (.*)$","with":"$2 ($1)","regex":true}])J",
                      "01 - song", ".mp3", "song (01).mp3"},
        TransformCase{
            "regular expression, first match, ignoring case",
            R"([{"type":"replace","find":"[aeiou]","with":"_","regex":true,"ignore_case":true,"all":false}])",
            "BOOK", ".txt", "B_OK.txt"},
        TransformCase{"case of name and extension apart",
                      R"([{"type":"case","name":"upper","extension":"lower"}])", "Straße köln", ".JPG",
                      "STRAßE KÖLN.jpg"},
        TransformCase{"title case", R"([{"type":"case","name":"title"}])", "the QUICK brown_fox-jumps",
                      ".TXT", "The Quick Brown_Fox-Jumps.TXT"},
        TransformCase{"sentence case", R"([{"type":"case","name":"sentence","extension":"upper"}])",
                      "01 ÉTÉ À PARIS", ".jpg", "01 Été à paris.JPG"},
        TransformCase{"Cyrillic lower", R"([{"type":"case","name":"lower"}])", "ЗВІТ", ".PDF", "звіт.PDF"},
        TransformCase{"remove from the start", R"([{"type":"remove","position":0,"count":4}])", "IMG_0042",
                      ".jpg", "0042.jpg"},
        TransformCase{"remove from the end counts characters kept after",
                      R"([{"type":"remove","from":"end","position":1,"count":2}])", "abcdef", ".jpg",
                      "abcf.jpg"},
        TransformCase{"remove counts characters, not bytes", R"([{"type":"remove","position":1,"count":1}])",
                      "éüö", ".txt", "éö.txt"},
        TransformCase{"remove past the end stops at the end",
                      R"([{"type":"remove","position":3,"count":99}])", "abcdef", "", "abc"},
        TransformCase{"insert at the start", R"([{"type":"insert","position":0,"text":"2024 "}])", "trip",
                      ".jpg", "2024 trip.jpg"},
        TransformCase{"insert from the end", R"([{"type":"insert","from":"end","position":2,"text":"-"}])",
                      "abcd", ".jpg", "ab-cd.jpg"},
        TransformCase{"insert past the end goes at the end",
                      R"([{"type":"insert","position":50,"text":"!"}])", "ab", ".jpg", "ab!.jpg"},
        TransformCase{"trim and collapse spaces", R"([{"type":"spaces"}])", "  a   b \t c  ", ".txt",
                      "a b c.txt"},
        TransformCase{"collapse only", R"([{"type":"spaces","trim":false}])", " a  b ", ".txt", " a b .txt"},
        TransformCase{"safe: refused characters replaced", R"([{"type":"safe","with":"-"}])", "a:b?c*d",
                      ".txt", "a-b-c-d.txt"},
        TransformCase{"safe: control characters replaced", R"([{"type":"safe"}])", "a\tb", ".txt", "a_b.txt"},
        TransformCase{"safe: trailing dots and spaces", R"([{"type":"safe"}])", "notes. .", "", "notes___"},
        TransformCase{"safe: a device name, any case, any extension", R"([{"type":"safe"}])", "con", ".txt",
                      "con_.txt"},
        TransformCase{"safe: COM1 with a dotted name", R"([{"type":"safe","with":"~"}])", "COM1.tar", ".gz",
                      "COM1~.tar.gz"},
        TransformCase{"safe: a name that only starts like one is left", R"([{"type":"safe"}])", "console",
                      ".txt", "console.txt"},
        TransformCase{
            "steps run in order",
            R"([{"type":"replace","find":"_","with":" "},{"type":"case","name":"title"},{"type":"spaces"}])",
            "my__holiday_photo", ".jpg", "My Holiday Photo.jpg"}));

TEST(Transforms, ARecordThatDoesNotReadIsNamedWithItsPlaceAndNothingIsKept) {
    // error holds only the beginning of the message. Records are counted from 1 in it.
    const struct {
        const char* steps;
        const char* error;
    } cases[] = {
        {R"([{"type":"case","name":"lower"},{"type":"replace","find":"(","regex":true}])",
         "transform 2 has a regular expression that does not read"},
        {R"([{"type":"shout"}])", "transform 1 has the unknown type \"shout\""},
        {R"([{"type":"replace","find":""}])", "transform 1 has nothing to find"},
        {R"([{"type":"case","name":"loud"}])", "transform 1 names a case"},
        {R"([{"type":"remove","position":-1}])", "transform 1 has a position or count"},
        {R"([{"type":"safe","with":"?"}])", "transform 1 replaces with a character Windows refuses"},
        {R"({"type":"safe"})", "the transforms are not a list"},
    };
    for (const auto& c : cases) {
        const auto read = read_transforms(config::parse_json_text(c.steps));
        // rfind with position 0 can match only at the very start, so this tests for a prefix and
        // the message may go on after it.
        EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << c.steps << " gave: " << read.error;
        // In the first case record 1 reads well and record 2 does not. The list must be empty even
        // so, or a rename could run with half of its steps.
        EXPECT_TRUE(read.transforms.empty()) << c.steps;
    }
    // A default Json stands for no transforms at all and is no error, unlike the object in the
    // last case above.
    EXPECT_EQ(read_transforms(Json()).error, "");
}

TEST(NaturalOrder, NumbersCompareByValueAndLetterCaseAside) {
    // Runs of digits compare as numbers, so 2 comes before 10 although the character 1 sorts
    // before 2. For a01 and a1b the numbers are equal; a01 then ends while the other goes on with
    // b, so a01 is less.
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"2.jpg", "10.jpg", true}, {"10.jpg", "2.jpg", false}, {"img2", "IMG10", true},
        {"a01", "a1b", true},      {"b", "A", false},          {"track 9", "track 10", true},
        {"x", "x", false},         {"007", "7", true}, // equal values: a total order all the same
    };
    // The order has to be strict, as std::sort requires: x is not less than x, and of 2.jpg and
    // 10.jpg only one direction holds.
    for (const auto& c : cases)
        EXPECT_EQ(natural_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

} // namespace
} // namespace tessaly::renaming
