#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::media {

// The storage type of an EXIF value, as the TIFF structure records it.
enum class ExifType {
    Byte,
    Ascii,
    Short,
    Long,
    Rational,
    SByte,
    Undefined,
    SShort,
    SLong,
    SRational,
    Float,
    Double,
    Other
};

// One tag of an image's EXIF block.
struct ExifEntry {
    std::string group; // "Image" (IFD0), "Photo" (the Exif directory), "GPSInfo", "Iop", "Thumbnail", ...
    std::uint16_t tag = 0;
    std::string name; // the standard tag name in its directory; empty when the number has none
    ExifType type = ExifType::Other;
    std::string bytes; // Ascii: the text without its terminating NUL; Byte/Undefined: the raw bytes
    std::vector<std::int64_t> integers; // Byte/Short/Long and their signed forms
    std::vector<std::pair<std::int64_t, std::int64_t>>
        rationals;             // Rational/SRational: numerator, denominator
    std::vector<double> reals; // Float/Double
    std::string text;          // the reader's own rendering of the value
};

// Reads the EXIF block of an image file. Absent when the file is not an image the reader
// understands, cannot be read, or has no EXIF data. Never throws and prints nothing.
std::optional<std::vector<ExifEntry>> read_exif(const std::string& path);

struct HeifFacts;
// The EXIF block of a HEIF file's Exif item, from facts read_heif gave.
std::optional<std::vector<ExifEntry>> exif_of_heif(const HeifFacts& heif);

// The first entry of `group` with tag number `tag`, if any.
const ExifEntry* find_exif(const std::vector<ExifEntry>& entries, const std::string& group,
                           std::uint16_t tag);

} // namespace tessaly::media
