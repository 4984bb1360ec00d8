// The item boxes of HEIF files: the primary item's size and the Exif item, from phone-style
// samples and from small files built here, damaged ones included.
#include <string>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/media/exif.hpp"
#include "back_function/media/heif_items.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::media {
namespace {

// Gives the path as UTF-8 text, the form that the readers take.
std::string media_sample(const char* name) {
    return common::to_utf8(test::fixture(std::string("media/") + name));
}

// Writes the low bytes of v, highest first: be(600, 2) gives 02 58. Higher bytes that do not fit
// are dropped, so the caller picks a wide enough count.
std::string be(std::uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// The stored size includes the 8 bytes of size and type, so a body of 12 bytes is written as 20.
std::string box(const std::string& type, const std::string& body) {
    return be(8 + body.size(), 4) + type + body;
}

// Puts one version byte and three flag bytes before the body, which makes the header 12 bytes
// long.
std::string full_box(const std::string& type, int version, int flags, const std::string& body) {
    return box(type,
               be(static_cast<std::uint64_t>(version), 1) + be(static_cast<std::uint64_t>(flags), 3) + body);
}

// A version 2 entry: item id, protection index 0, the four-letter type and an empty name, which is
// the single zero byte.
std::string infe(std::uint16_t id, const std::string& type) {
    return full_box("infe", 2, 0, be(id, 2) + be(0, 2) + type + std::string(1, '\0'));
}

// A TIFF structure of one empty directory, big-endian.
const std::string TIFF = std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);

// The parts of a test file that a test may change. The defaults give a valid file whose size is
// found in the grid data alone.
struct Built {
    // Version 0, flags 0 for 16-bit sizes, then rows and columns each stored less one (1 row, 2
    // columns), then 600 by 400.
    std::string grid_data = be(0, 1) + be(0, 1) + be(0, 1) + be(1, 1) + be(600, 2) + be(400, 2);
    std::string ipco;         // the property boxes
    std::string ipma_entries; // after the count
    // Kept apart from the entries, so a test can claim more of them than it writes.
    std::uint32_t ipma_count = 0;
    // Zero means the true length of the Exif item.
    std::uint64_t exif_length_override = 0;
    std::string brand = "heic";
    std::string compatible = "mif1";
};

// ftyp, meta (pitm 1: a grid in idat; item 2: Exif in mdat), mdat.
std::string heif_file(const Built& b) {
    // The item begins with the distance from the end of this field to the TIFF header, here 0.
    const std::string exif_item = be(0, 4) + TIFF;
    const std::string ftyp = box("ftyp", b.brand + be(0, 4) + b.compatible);
    const auto meta_for = [&](std::uint64_t exif_offset) {
        // 0x4400 means 4-byte offsets, 4-byte lengths, and no base offset or index fields. Item 1
        // uses construction method 1, so its offset counts from the start of the idat data; item 2
        // uses method 0, an offset in the file.
        const std::string iloc =
            full_box("iloc", 1, 0,
                     be(0x4400, 2) + be(2, 2) +
                         // item 1: in idat, one extent
                         be(1, 2) + be(1, 2) + be(0, 2) + be(1, 2) + be(0, 4) + be(b.grid_data.size(), 4) +
                         // item 2: in the file
                         be(2, 2) + be(0, 2) + be(0, 2) + be(1, 2) + be(exif_offset, 4) +
                         be(b.exif_length_override ? b.exif_length_override : exif_item.size(), 4));
        const std::string iinf = full_box("iinf", 0, 0, be(2, 2) + infe(1, "grid") + infe(2, "Exif"));
        const std::string iprp =
            box("iprp", box("ipco", b.ipco) + full_box("ipma", 0, 0, be(b.ipma_count, 4) + b.ipma_entries));
        return full_box("meta", 0, 0,
                        full_box("hdlr", 0, 0, be(0, 4) + "pict" + std::string(13, '\0')) +
                            full_box("pitm", 0, 0, be(1, 2)) + iinf + iloc + iprp + box("idat", b.grid_data));
    };
    // The Exif offset depends on the size of meta, which contains that offset. The field has a
    // fixed width, so a first build with 0 already has the final size.
    const std::size_t meta_size = meta_for(0).size();
    // The 8 is the mdat header. With the default brands ftyp takes 20 bytes, so the Exif item
    // starts at 20 + meta_size + 8.
    return ftyp + meta_for(ftyp.size() + meta_size + 8) + box("mdat", exif_item);
}

struct Reads {
    std::size_t calls = 0;
    std::uint64_t bytes = 0;
};

std::optional<HeifFacts> parse(const std::string& file, Reads* reads = nullptr) {
    return parse_heif(file.size(), [&](std::uint64_t offset, std::size_t n, std::string& out) {
        // Counted before the range check, so refused requests add to the totals too.
        if (reads) {
            ++reads->calls;
            reads->bytes += n;
        }
        // Compares n with what is left after offset. The sum offset + n could wrap around for huge
        // claimed values and pass.
        if (offset > file.size() || n > file.size() - offset) return false;
        out.assign(file, static_cast<std::size_t>(offset), n);
        return true;
    });
}

TEST(HeifItems, APhonesPhotoGivesItsPrimarySizeAndItsExifItem) {
    for (const char* name : {"phone.heic", "phone.avif"}) {
        SCOPED_TRACE(name);
        const auto facts = read_heif(media_sample(name));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->width, 4032u);
        EXPECT_EQ(facts->height, 3024u);
        ASSERT_GE(facts->exif_tiff.size(), 8u);
        // The lengths are given because the byte order marks contain a zero byte, at which a plain
        // literal would end.
        EXPECT_TRUE(facts->exif_tiff.starts_with(std::string("MM\0*", 4)) ||
                    facts->exif_tiff.starts_with(std::string("II*\0", 4)));
    }
}

TEST(HeifItems, APhonesGridNamesItsTilesInOrder) {
    const auto facts = read_heif(media_sample("phone_grid.heic"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->primary_id, 1u);
    EXPECT_EQ(facts->width, 4032u);
    EXPECT_EQ(facts->height, 3024u);
    // The tiles are items 2 to 49, which makes 48; item 1 is the grid itself.
    ASSERT_EQ(facts->sources.size(), 48u);
    EXPECT_EQ(facts->sources.front(), 2u);
    EXPECT_EQ(facts->sources.back(), 49u);
    EXPECT_FALSE(facts->exif_tiff.empty());
    EXPECT_TRUE(read_heif(media_sample("phone.heic"))->sources.empty()); // a coded image is made of nothing
}

TEST(HeifItems, TheExifItemGivesThePlaceAndTheDateTaken) {
    const auto exif = read_exif(media_sample("phone.heic"));
    ASSERT_TRUE(exif);
    const auto* taken = find_exif(*exif, "Photo", 0x9003); // DateTimeOriginal
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->bytes, "2023:08:19 14:05:06");
    const auto* latitude = find_exif(*exif, "GPSInfo", 2);
    ASSERT_NE(latitude, nullptr);
    // Degrees, minutes and seconds, one rational for each.
    EXPECT_EQ(latitude->rationals.size(), 3u);
}

TEST(HeifItems, OtherFilesAreNoHeif) {
    EXPECT_FALSE(read_heif(media_sample("photo_gps.jpg")));
    EXPECT_FALSE(read_heif(media_sample("anamorphic.mp4"))); // an ISO file of other brands
    // A file that cannot be opened gives an empty result like a foreign one, not an exception.
    EXPECT_FALSE(read_heif(media_sample("missing.heic")));
    Built b;
    // The default file has a HEIF name in both places, so both are replaced.
    b.brand = "mp42";
    b.compatible = "isom";
    EXPECT_FALSE(parse(heif_file(b)));
}

TEST(HeifItems, AGridWithoutASizePropertyStatesItsOutputSizeInItsData) {
    const auto facts = parse(heif_file(Built{}));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 600u);
    EXPECT_EQ(facts->height, 400u);
    EXPECT_EQ(facts->exif_tiff, TIFF);

    Built wide; // 32-bit output sizes
    // The flag 1 in the second byte switches to 4-byte sizes, needed here because 70000 and 50000
    // are tested together and 70000 exceeds 65535.
    wide.grid_data = be(0, 1) + be(1, 1) + be(0, 1) + be(0, 1) + be(70000, 4) + be(50000, 4);
    const auto big = parse(heif_file(wide));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 70000u);
    EXPECT_EQ(big->height, 50000u);
}

TEST(HeifItems, ThePrimaryItemsSizePropertyWinsAndOtherItemsPropertiesAreNotTaken) {
    Built b;
    b.ipco =
        full_box("ispe", 0, 0, be(320, 4) + be(240, 4)) + full_box("ispe", 0, 0, be(4032, 4) + be(3024, 4));
    // item 2 has the thumbnail-sized property 1, the primary item property 2
    b.ipma_count = 2;
    // Properties count from 1. Item 2 gets property 1; item 1 gets 0x82, which is the "essential"
    // bit 0x80 plus property 2. Item 2 comes first, so a reader that took the first size it met
    // would report 320 by 240.
    b.ipma_entries = be(2, 2) + be(1, 1) + be(1, 1) + be(1, 2) + be(1, 1) + be(0x82, 1);
    const auto facts = parse(heif_file(b));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 4032u);
    EXPECT_EQ(facts->height, 3024u);
}

TEST(HeifItems, DamagedFilesCostBoundedReadsAndNeverGiveAWrongSize) {
    const std::string whole = test::read_file(test::fixture("media/phone.heic"));
    // Every cut of the file: no fault, and any size given is the true one.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        // The loop includes n equal to the full size, so the last round parses the undamaged file.
        const auto facts = parse(whole.substr(0, n));
        // A cut file may still give facts with a width of 0, which means that no size was found.
        if (facts && facts->width) {
            EXPECT_EQ(facts->width, 4032u) << n;
        }
    }
    // Counts and lengths far beyond the file read nothing beyond it.
    Built claims;
    // Four billion entries are claimed and none follow, so a loop that trusted the count would run
    // far past the box.
    claims.ipma_count = 0xFFFFFFFF;
    claims.exif_length_override = 0xFFFFFFFF;
    Reads reads;
    const std::string file = heif_file(claims);
    const auto facts = parse(file, &reads);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->exif_tiff.empty());
    // Refused requests count as well, so a claimed length has to be checked before it is asked
    // for: one request of 0xFFFFFFFF bytes would break this bound.
    EXPECT_LE(reads.bytes, file.size() + 64);

    // A top-level box that claims to be larger than the file.
    std::string bad = whole;
    // The size field is the four bytes just before the type name.
    bad.replace(bad.find("meta") - 4, 4, be(0x7FFFFFFF, 4));
    EXPECT_FALSE(parse(bad));
}

} // namespace
} // namespace tessaly::media
