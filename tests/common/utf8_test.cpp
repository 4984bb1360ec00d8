/*
 * Checks the UTF-8 encoder and decoder and the three ways of showing bytes that may not be valid
 * UTF-8. Display text puts a replacement character for such a byte, while JSON and plain lines
 * keep its value in an escape. The decoder's refusals are what the other functions' results have
 * to agree with.
 */
#include "back_function/common/utf8.hpp"
#include "back_function/common/json_string.hpp"

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {

TEST(Utf8, EncodesAndDecodesEveryLength) {
    // These take one, two, three and four bytes; the last is the highest code point that Unicode
    // allows.
    for (char32_t c : {U'A', U'ж', U'€', U'😀', char32_t(0x10FFFF)}) {
        std::string s;
        append_utf8(s, c);
        std::size_t length = 0;
        EXPECT_EQ(decode_utf8(s, 0, length), c);
        EXPECT_EQ(length, s.size());
    }
}

TEST(Utf8, RefusesMalformedSequences) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The overlong forms spell "/" in two and three bytes, the surrogate is U+D800, and F4 90 80
    // 80 would be 0x110000, one past the last code point.
    const Case cases[] = {
        {"lone continuation", "\x80"},    {"truncated", "\xD0"},
        {"overlong slash", "\xC0\xAF"},   {"overlong three", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},    {"above range", "\xF4\x90\x80\x80"},
        {"bad continuation", "\xD0\x41"},
    };
    for (const auto& c : cases) {
        // The 99 is a marker: a refused sequence must leave the length untouched.
        std::size_t length = 99;
        EXPECT_FALSE(decode_utf8(c.bytes, 0, length)) << c.name;
        EXPECT_EQ(length, 99u) << c.name;
    }
}

TEST(Utf8, UndecodableBytesShowAsReplacementAndEscapeInJson) {
    struct Case {
        std::string bytes, shown, json;
    };
    const Case cases[] = {
        {"a\xff"
         "b.txt",
         "a\xEF\xBF\xBD"
         "b.txt",
         R"("a\udcffb.txt")"},
        {"\xD0\x96\xD0", "\xD0\x96\xEF\xBF\xBD", R"("Ж\udcd0")"},
        {"q\"\\\n", "q\"\\\n", R"("q\"\\\u000a")"},
        {"", "", R"("")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_text(c.bytes), c.shown) << c.json;
        std::string json;
        append_json_string(json, c.bytes);
        EXPECT_EQ(json, c.json);
    }
}

// U+009B is a control character above ASCII that can start a terminal sequence just as ESC [ does,
// so it is escaped too. Backslashes are not doubled, so the shown line can't be turned back into
// the bytes with certainty.
TEST(Utf8, PlainLinesShowControlCharactersAndUndecodableBytesEscaped) {
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"move  /a/evil\x1b[31mred\n.txt", "move  /a/evil\\x1b[31mred\\n.txt"},
        {"cr\rtab\tdel\x7f", "cr\\rtab\\tdel\\x7f"},
        {"csi\xC2\x9b"
         "2J",
         "csi\\u009b"
         "2J"},
        {"caf\xE9 and Привіт", "caf\\udce9 and Привіт"},
        {"C:\\Users\\a.txt", "C:\\Users\\a.txt"}, // backslashes of a path stay as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain_line_text(c.bytes), c.shown);
}

} // namespace
} // namespace tessaly::common
