/*
 * Checks the decoding of raw change-journal bytes: reason masks into names, records into fields,
 * and FILETIME values into Unix seconds. Test data is described as UsnRec values, which UsnBuffer
 * lays out as a read buffer, and parse_all then walks that buffer record by record. Each record's
 * returned length leads to the next one, so a damaged record ends the walk. The damage cases
 * therefore check both what is kept and where parsing stops.
 */
#include "back_function/journal/usn_format.hpp"

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/journal/usn_bytes.hpp"

namespace tessaly::journal {
namespace {
using test::UsnBuffer;
using test::UsnRec;
using Names = std::vector<std::string_view>;

struct ReasonCase {
    std::uint32_t mask;
    Names names;
};
class UsnReasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(UsnReasons, NamesTheKnownBitsInTableOrder) {
    EXPECT_EQ(get_usn_reasons(GetParam().mask), GetParam().names);
}

// Bits without a name are skipped silently: 0x00400000 alone gives an empty list, and the full
// mask gives 21 names, not 32. For 0x80000102 the bits are 0x2, 0x100 and 0x80000000, listed from
// lowest to highest.
INSTANTIATE_TEST_SUITE_P(
    Masks, UsnReasons,
    ::testing::Values(ReasonCase{0, {}}, ReasonCase{0x80000102, {"DATA_EXTEND", "FILE_CREATE", "CLOSE"}},
                      ReasonCase{0x00400000, {}}, ReasonCase{0x3000, {"RENAME_OLD_NAME", "RENAME_NEW_NAME"}},
                      ReasonCase{0x80200001, {"DATA_OVERWRITE", "STREAM_CHANGE", "CLOSE"}},
                      ReasonCase{0xFFFFFFFF,
                                 {"DATA_OVERWRITE",       "DATA_EXTEND",       "DATA_TRUNCATION",
                                  "NAMED_DATA_OVERWRITE", "NAMED_DATA_EXTEND", "NAMED_DATA_TRUNCATION",
                                  "FILE_CREATE",          "FILE_DELETE",       "EA_CHANGE",
                                  "SECURITY_CHANGE",      "RENAME_OLD_NAME",   "RENAME_NEW_NAME",
                                  "INDEXABLE_CHANGE",     "BASIC_INFO_CHANGE", "HARD_LINK_CHANGE",
                                  "COMPRESSION_CHANGE",   "ENCRYPTION_CHANGE", "OBJECT_ID_CHANGE",
                                  "REPARSE_POINT_CHANGE", "STREAM_CHANGE",     "CLOSE"}}));

// Parses every record of a read buffer the way the reader does.
std::vector<UsnRecord> parse_all(const std::vector<std::byte>& data) {
    std::vector<UsnRecord> out;
    // The buffer opens with the 8-byte next USN; the first record follows it.
    std::size_t offset = 8;
    while (offset < data.size()) {
        auto [record, length] = parse_usn_record(data, offset);
        if (!record) break;
        // The length is the only thing that moves the offset on. A record returned with length 0
        // would be parsed again from the same place.
        EXPECT_GT(length, 0u);
        offset += length;
        out.push_back(std::move(*record));
    }
    return out;
}

TEST(ParseUsnRecord, ReadsEveryField) {
    UsnBuffer buf;
    // The values differ from field to field, so a parser that read one field at another's offset
    // would be caught.
    buf.add({.file_ref = 0x0005000000001234,
             .parent_ref = 0x0001000000000005,
             .reason = 0x80000100,
             .name = u"report.docx",
             .timestamp = 133'500'000'000'000'000ull,
             .attributes = 0x10 | 0x20,
             .usn = 987654321});
    const auto records = parse_all(buf.bytes());
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.usn, 987654321u);
    EXPECT_EQ(r.filename, "report.docx");
    EXPECT_EQ(r.reason, 0x80000100u);
    EXPECT_EQ(r.reasons, (Names{"FILE_CREATE", "CLOSE"}));
    EXPECT_EQ(r.file_ref, 0x0005000000001234u);
    EXPECT_EQ(r.parent_ref, 0x0001000000000005u);
    EXPECT_EQ(r.timestamp, 133'500'000'000'000'000ull);
    EXPECT_EQ(r.attributes, 0x30u);
    // Follows from the 0x10 bit, the directory attribute, within 0x30. The record in the next test
    // keeps the default 0x20 and is not a directory.
    EXPECT_TRUE(r.is_directory);
}

TEST(ParseUsnRecord, ReturnsTheRecordLength) {
    UsnBuffer buf;
    buf.add({.name = u"abc"}); // 60 + 6 bytes, rounded up to 72
    auto [record, length] = parse_usn_record(buf.bytes(), 8);
    ASSERT_TRUE(record);
    EXPECT_EQ(length, 72u);
    EXPECT_FALSE(record->is_directory);
}

struct NameCase {
    const char* label;
    std::u16string name;
    // UTF-8, whereas the name above goes into the buffer as UTF-16.
    std::string expected;
    bool odd_trailing_byte = false;
    std::size_t name_gap = 0;
};
class UsnNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(UsnNames, DecodeFromUtf16DroppingWhatDoesNotDecode) {
    UsnRec rec;
    rec.name = GetParam().name;
    rec.odd_trailing_byte = GetParam().odd_trailing_byte;
    rec.name_gap = GetParam().name_gap;
    UsnBuffer buf;
    buf.add(rec);
    const auto records = parse_all(buf.bytes());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].filename, GetParam().expected);
}

// A lone surrogate is dropped by itself, and the "b" after it survives. With the odd trailing byte
// the name is 5 bytes long: four make "ab" and the fifth is ignored. In the last case the name
// starts at 60 + 8 = 68, so the parser has to follow the stored name offset instead of assuming
// 60.
INSTANTIATE_TEST_SUITE_P(
    Names, UsnNames,
    ::testing::Values(NameCase{"ascii", u"a.txt", "a.txt"}, NameCase{"cyrillic", u"звіт.txt", "звіт.txt"},
                      NameCase{"surrogate_pair", u"\U0001F600.png", "\xF0\x9F\x98\x80.png"},
                      NameCase{"lone_high_surrogate", std::u16string{u'a', char16_t(0xD800), u'b'}, "ab"},
                      NameCase{"lone_low_surrogate", std::u16string{u'a', char16_t(0xDC00)}, "a"},
                      NameCase{"odd_trailing_byte", u"ab", "ab", true},
                      NameCase{"name_not_at_60", u"late", "late", false, 8}),
    [](const auto& info) { return std::string(info.param.label); });

struct BufferCase {
    const char* label;
    std::vector<UsnRec> records;
    // Size of the whole buffer after the cut, including the 8 bytes of the next USN.
    std::optional<std::size_t> truncate_to;
    std::vector<std::string> expected_names;
};
class UsnBuffers : public ::testing::TestWithParam<BufferCase> {};

TEST_P(UsnBuffers, ADamagedRecordEndsTheParseAndKeepsThoseBefore) {
    UsnBuffer buf;
    for (const auto& r : GetParam().records)
        buf.add(r);
    if (GetParam().truncate_to) buf.truncate(*GetParam().truncate_to);
    std::vector<std::string> names;
    for (const auto& r : parse_all(buf.bytes()))
        names.push_back(r.filename);
    EXPECT_EQ(names, GetParam().expected_names);
}

// A one-letter record takes 60 + 2 bytes, rounded up to 64, so the second one starts at 8 + 64 =
// 72. "c" is intact in its cases yet never reached, because nothing reliable says where it begins.
// In name_cut the stated length of 64 does fit the 136 bytes left; it is the name, needing 60 + 20
// = 80, that does not.
INSTANTIATE_TEST_SUITE_P(
    Buffers, UsnBuffers,
    ::testing::Values(
        BufferCase{"only_the_next_usn", {}, std::nullopt, {}},
        BufferCase{
            "three_records", {{.name = u"a"}, {.name = u"b"}, {.name = u"c"}}, std::nullopt, {"a", "b", "c"}},
        BufferCase{"record_length_zero",
                   {{.name = u"a"}, {.name = u"b", .record_length = 0}, {.name = u"c"}},
                   std::nullopt,
                   {"a"}},
        BufferCase{"name_past_the_end",
                   {{.name = u"a"}, {.name = u"b", .name_length = 400}, {.name = u"c"}},
                   std::nullopt,
                   {"a"}},
        BufferCase{"record_past_the_end",
                   {{.name = u"a"}, {.name = u"b", .record_length = 4096}},
                   std::nullopt,
                   {"a"}},
        // The second record is cut after 40 of its bytes: fewer than the fixed 60 remain.
        BufferCase{"fixed_part_cut", {{.name = u"a"}, {.name = u"b"}}, 8 + 64 + 40, {"a"}},
        // The second record's fixed part is whole but its name is cut off.
        BufferCase{
            "name_cut", {{.name = u"a"}, {.name = u"bbbbbbbbbb", .record_length = 64}}, 8 + 64 + 64, {"a"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParseUsnRecord, AnOffsetBeyondTheDataGivesNoRecord) {
    UsnBuffer buf;
    buf.add({.name = u"a"});
    // The buffer holds only 72 bytes. No record comes with length 0, and an empty buffer is
    // handled the same way even at offset 0.
    EXPECT_EQ(parse_usn_record(buf.bytes(), 1000).second, 0u);
    EXPECT_FALSE(parse_usn_record({}, 0).first);
}

TEST(FiletimeToUnix, TheUnixEpochIsZero) {
    // FILETIME counts 100 ns ticks from 1601, and 11644473600 s lie between then and 1970. So
    // 15,000,000 extra ticks are 1.5 s.
    EXPECT_DOUBLE_EQ(filetime_to_unix(116444736000000000ull), 0.0);
    EXPECT_DOUBLE_EQ(filetime_to_unix(116444736000000000ull + 15'000'000), 1.5);
    // Times before 1970 must come out negative; subtracting the epoch in unsigned arithmetic would
    // wrap round to a huge value.
    EXPECT_DOUBLE_EQ(filetime_to_unix(0), -11644473600.0);
}

} // namespace
} // namespace tessaly::journal
