/*
 * Holds the JSON writer and reader to exact results and to each other. The writer is compared
 * character by character for each indent and ASCII setting, and the reader must give back what the
 * writer wrote, including NaN, the infinities, huge integers and bytes that are not UTF-8.
 * Malformed input must raise a JsonTextError that carries the line, the column and a reason. The
 * parameterized cases take their test names from the name field, so each name must be unique in
 * its suite and hold only letters, digits and underscores.
 */
#include "back_function/config/json_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tessaly::config {
namespace {

struct TextCase {
    const char* name;
    Json value;
    int indent;
    bool ascii;
    std::string expected;
};

class JsonTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonTextTest, WritesTheExactText) {
    const auto& c = GetParam();
    EXPECT_EQ(json_text(c.value, c.indent, c.ascii), c.expected);
}

// Shared by the exact-text case and the round trip. The keys are not in alphabetical order, so the
// expected text also proves that insertion order is kept, and the empty containers sit both at the
// top and inside a list.
Json nested() {
    Json v = Json::object();
    v["name"] = "a";
    v["list"] = Json::array({1, 2.5, true, nullptr});
    v["empty_obj"] = Json::object();
    v["empty_list"] = Json::array();
    v["inner"] = Json{{"k", Json::array({Json::object()})}};
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextTest,
    ::testing::Values(
        TextCase{
            "nested_indent_1", nested(), 1, false,
            "{\n \"name\": \"a\",\n \"list\": [\n  1,\n  2.5,\n  true,\n  null\n ],\n \"empty_obj\": {},\n"
            " \"empty_list\": [],\n \"inner\": {\n  \"k\": [\n   {}\n  ]\n }\n}"},
        TextCase{"nested_indent_4", Json{{"a", Json::array({1})}}, 4, false,
                 "{\n    \"a\": [\n        1\n    ]\n}"},
        TextCase{"empty_object", Json::object(), 1, false, "{}"},
        TextCase{"empty_array", Json::array(), 4, false, "[]"},
        TextCase{"cyrillic_kept", Json{{"ключ", "Привіт"}}, 1, false, "{\n \"ключ\": \"Привіт\"\n}"},
        TextCase{
            "cyrillic_escaped", Json{{"ключ", "Привіт"}}, 4, true,
            "{\n    \"\\u043a\\u043b\\u044e\\u0447\": \"\\u041f\\u0440\\u0438\\u0432\\u0456\\u0442\"\n}"},
        TextCase{"astral_escaped_as_pair", Json("😀"), 1, true, "\"\\ud83d\\ude00\""},
        TextCase{"quotes_and_controls", Json("q\"b\\n\nt\tc\x01\x1f\b\f\r"), 1, false,
                 "\"q\\\"b\\\\n\\nt\\tc\\u0001\\u001f\\b\\f\\r\""},
        TextCase{"delete_kept_unless_ascii", Json(std::string("a\x7f")), 1, false, "\"a\x7f\""},
        TextCase{"delete_escaped_in_ascii", Json(std::string("a\x7f")), 1, true, "\"a\\u007f\""},
        TextCase{"whole_fraction_keeps_point", Json(1.0), 1, false, "1.0"},
        TextCase{"tenth", Json(0.1), 1, false, "0.1"},
        TextCase{"large_uses_exponent", Json(1e16), 1, false, "1e+16"},
        TextCase{"just_below_exponent", Json(1e15), 1, false, "1000000000000000.0"},
        TextCase{"small_fixed", Json(0.0001), 1, false, "0.0001"},
        TextCase{"small_exponent", Json(0.00001), 1, false, "1e-05"},
        TextCase{"mantissa_with_exponent", Json(1.5e300), 1, false, "1.5e+300"},
        TextCase{"negative_zero", Json(-0.0), 1, false, "-0.0"},
        TextCase{"shortest_round_trip", Json(0.1 + 0.2), 1, false, "0.30000000000000004"},
        TextCase{"integers", Json::array({0, -7, std::uint64_t(18446744073709551615ull)}), 1, false,
                 "[\n 0,\n -7,\n 18446744073709551615\n]"},
        TextCase{"nan", Json(std::nan("")), 1, false, "NaN"},
        TextCase{"infinities", Json::array({HUGE_VAL, -HUGE_VAL}), 1, false, "[\n Infinity,\n -Infinity\n]"},
        TextCase{"key_order_kept", Json{{"z", 1}, {"a", 2}, {"m", 3}}, 1, false,
                 "{\n \"z\": 1,\n \"a\": 2,\n \"m\": 3\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseJsonText, ReadsWhatTheWriterWrote) {
    Json v = nested();
    v["cyr"] = "Привіт";
    v["nan"] = std::nan("");
    v["inf"] = Json::array({HUGE_VAL, -HUGE_VAL});
    v["text_with_token"] = "NaN and Infinity stay text";
    for (int indent : {1, 4}) {
        for (bool ascii : {false, true}) {
            const Json back = parse_json_text(json_text(v, indent, ascii));
            EXPECT_EQ(back["cyr"], "Привіт");
            // NaN is not equal to itself, so the whole value can't be compared with v; each member
            // is checked on its own.
            EXPECT_TRUE(std::isnan(back["nan"].get<double>()));
            EXPECT_EQ(back["inf"][0].get<double>(), HUGE_VAL);
            EXPECT_EQ(back["inf"][1].get<double>(), -HUGE_VAL);
            EXPECT_EQ(back["text_with_token"], "NaN and Infinity stay text");
            EXPECT_EQ(back["list"], v["list"]);
            EXPECT_EQ(back["inner"], v["inner"]);
        }
    }
}

TEST(ParseJsonText, AcceptsAByteOrderMark) {
    // The three bytes of the mark are skipped, and the size of 1 is the one key of the object.
    EXPECT_EQ(parse_json_text("\xEF\xBB\xBF{\"a\": NaN}").size(), 1u);
}

struct BadText {
    const char* name;
    std::string text;
    std::size_t line, column; // where the error points
};

class ParseJsonTextErrors : public ::testing::TestWithParam<BadText> {};

TEST_P(ParseJsonTextErrors, NameTheLineAndColumn) {
    const auto& c = GetParam();
    try {
        parse_json_text(c.text);
        // FAIL records the failure and returns without throwing, so the handler below sees only
        // the reader's own error. An exception of another type would leave the test and fail it.
        FAIL() << "parsed";
    } catch (const JsonTextError& e) {
        EXPECT_EQ(e.line, c.line) << e.what();
        EXPECT_EQ(e.column, c.column) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJsonTextErrors,
    ::testing::Values(
        BadText{"missing_value", "{\"a\": }", 1, 7}, BadText{"trailing_comma", "{\n \"a\": 1,\n}", 3, 1},
        BadText{"after_nonfinite", "[NaN, Infinity,\n -Infinity, x]", 2, 13},
        BadText{"not_utf8", "\"\xFF\"", 1, 2},
        BadText{"nul_after_value", std::string("{\"P\": {}}\0garbage {{{", 20), 1, 10},
        BadText{"text_after_value", "{\"P\": 1}\n\n garbage", 3, 2}, BadText{"second_value", "[] []", 1, 4},
        BadText{"nul_in_string", std::string("[\"a\0b\"]", 7), 1, 4}, BadText{"nan_as_key", "{NaN: 1}", 1, 2},
        BadText{"infinity_as_key", "{\"a\": 1,\n -Infinity: 2}", 2, 2},
        BadText{"number_too_large", "{\n\n\n\n\n\n\n\n\n \"x\": 1e999}", 10, 7},
        BadText{"negative_too_large", "[-1.5e400]", 1, 2},
        BadText{"lone_high_surrogate", "[\"\\ud800\"]", 1, 3}, BadText{"leading_zero", "[01]", 1, 3},
        BadText{"bare_word", "[nan]", 1, 2}, BadText{"unclosed_string", "{\"a\": \"b", 1, 7},
        BadText{"empty", "", 1, 1},
        BadText{"too_deep", std::string(513, '[') + std::string(513, ']'), 1, 513},
        BadText{"too_deep_objects",
                [] {
                    std::string s;
                    // Each level takes five characters, so the 513th brace stands at column 5 *
                    // 512 + 1 = 2561. The text is never closed, yet the error must name the depth
                    // limit's position and not the end, which shows that reading stops there and
                    // does not go through all 100000 levels.
                    for (int i = 0; i < 100000; ++i)
                        s += "{\"a\":";
                    return s;
                }(),
                1, 5 * 512 + 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseJsonText, ReasonsAreInOurOwnWords) {
    for (const char* text : {"{\"a\": }", "[1e999]", "[1] x", "\"\xFF\""}) {
        try {
            parse_json_text(text);
            ADD_FAILURE() << "parsed " << text;
        } catch (const JsonTextError& e) {
            // The JSON library's own messages begin with "[json.exception.", and none of that may
            // reach the person who reads the error.
            EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
            EXPECT_FALSE(e.reason.empty());
        }
    }
}

TEST(ParseJsonText, AStringHoldingAnyTextStaysAString) {
    // Whatever scheme the reader uses for NaN and the infinities, no string may turn into a number.
    for (const std::string& s :
         {std::string("\x01tessaly-nonfinite:NaN"), std::string("NaN"), std::string("-Infinity")}) {
        for (bool ascii : {false, true}) {
            const Json back = parse_json_text(json_text(Json::array({s}), 1, ascii));
            ASSERT_TRUE(back[0].is_string()) << json_text(back, 0);
            EXPECT_EQ(back[0], s);
        }
    }
}

TEST(ParseJsonText, IntegersOfAnySizeAreWrittenBackAsTheyWereRead) {
    // The first two are one past the unsigned and one below the signed 64-bit range, where a
    // double would lose the last digits. The two after the 30-digit number are the last values
    // that still fit.
    for (const std::string& digits : std::initializer_list<std::string>{
             "18446744073709551616", "-9223372036854775809", "123456789012345678901234567890",
             "18446744073709551615", "-9223372036854775808", "0"}) {
        const std::string text = "{\n \"n\": " + digits + "\n}";
        EXPECT_EQ(json_text(parse_json_text(text), 1), text);
    }
    EXPECT_FALSE(parse_json_text("18446744073709551616").is_number()); // no reader takes it as a count
}

TEST(ParseJsonText, TinyNumbersReadAsZero) {
    EXPECT_EQ(parse_json_text("1e-999").get<double>(), 0.0);
    // The digits are all zero, so the large exponent is no overflow. Only a number whose value is
    // truly too large, such as 1e999, is an error; one too small becomes 0.
    EXPECT_EQ(parse_json_text("0.00e999").get<double>(), 0.0);
}

TEST(ParseJsonText, BytesThatAreNotUtf8RoundTripAsEscapes) {
    const std::string name = "caf\xE9 \xFF.txt";
    for (bool ascii : {false, true}) {
        const std::string text = json_text(Json(name), 1, ascii);
        EXPECT_EQ(text, "\"caf\\udce9 \\udcff.txt\"");
        EXPECT_EQ(parse_json_text(text), name);
    }
}

TEST(ParseJsonText, TakesTheDeepestAllowedNesting) {
    // Infinity sits at the innermost level, so the way the reader handles it must not use up a
    // level of its own.
    const std::string text = std::string(MAX_JSON_DEPTH, '[') + "Infinity" + std::string(MAX_JSON_DEPTH, ']');
    const Json value = parse_json_text(text);
    const Json copy = value; // a copy and a comparison walk the value recursively
    EXPECT_EQ(copy, value);
}

} // namespace
} // namespace tessaly::config
