/*
 * Turns the EXIF data that Exiv2 decodes into the program's own ExifEntry records, either from a
 * TIFF block in memory or from a still image file. Both ways mute the library's log first, decode
 * inside a catch-all so that a failure becomes an absent result, and end in the same conversion.
 * There the type of each datum is mapped first, because it decides which of the entry's value
 * lists is filled.
 */
#include "back_function/media/readers/readers.hpp"

#include <exiv2/exiv2.hpp>

namespace tessaly::media::readers {
namespace {

// Types without a case of their own become Other, and such an entry carries its value only as
// text.
ExifType type_of(Exiv2::TypeId id) {
    switch (id) {
    case Exiv2::unsignedByte:
        return ExifType::Byte;
    case Exiv2::asciiString:
        return ExifType::Ascii;
    case Exiv2::unsignedShort:
        return ExifType::Short;
    case Exiv2::unsignedLong:
        return ExifType::Long;
    case Exiv2::unsignedRational:
        return ExifType::Rational;
    case Exiv2::signedByte:
        return ExifType::SByte;
    case Exiv2::undefined:
        return ExifType::Undefined;
    case Exiv2::signedShort:
        return ExifType::SShort;
    case Exiv2::signedLong:
        return ExifType::SLong;
    case Exiv2::signedRational:
        return ExifType::SRational;
    case Exiv2::tiffFloat:
        return ExifType::Float;
    case Exiv2::tiffDouble:
        return ExifType::Double;
    default:
        return ExifType::Other;
    }
}

ExifEntry entry_of(const Exiv2::Exifdatum& datum) {
    ExifEntry e;
    e.group = datum.groupName();
    e.tag = datum.tag();
    e.name = datum.tagName();
    if (e.name.rfind("0x", 0) == 0) e.name.clear(); // the reader names unknown numbers by their hex form
    e.type = type_of(datum.typeId());
    const long count = datum.count();
    switch (e.type) {
    case ExifType::Ascii: {
        e.bytes = datum.toString();
        const auto nul = e.bytes.find('\0');
        // An ASCII value may end in NULs, so "Canon" followed by two of them becomes "Canon".
        // Anything behind the first NUL is dropped.
        if (nul != std::string::npos) e.bytes.resize(nul);
        break;
    }
    case ExifType::Byte:
    case ExifType::Undefined: {
        // The buffer must have the datum's full byte size before copy writes into it. The byte
        // order passed has no effect on single bytes.
        std::vector<Exiv2::byte> raw(static_cast<std::size_t>(datum.size()));
        if (!raw.empty()) datum.copy(raw.data(), Exiv2::littleEndian);
        e.bytes.assign(raw.begin(), raw.end());
        // Byte values are kept twice, as raw bytes and as numbers; Undefined ones only as bytes.
        if (e.type == ExifType::Byte)
            for (auto b : raw)
                e.integers.push_back(b);
        break;
    }
    case ExifType::Rational:
    case ExifType::SRational:
        for (long i = 0; i < count; ++i) {
            const auto r = datum.toRational(i);
            e.rationals.emplace_back(r.first, r.second);
        }
        break;
    case ExifType::Float:
    case ExifType::Double:
        for (long i = 0; i < count; ++i)
            e.reals.push_back(datum.toFloat(i));
        break;
    case ExifType::Other:
        break;
    // The integer types wider than a byte, and SByte, all go to the one list of integers.
    default:
        for (long i = 0; i < count; ++i)
            e.integers.push_back(datum.toLong(i));
        break;
    }
    // Set for every type, and not cut at a NUL as the bytes of an ASCII value are.
    e.text = datum.toString();
    return e;
}

// The reader's own numbers for its video container types.
bool is_video_container(int type) {
    // These must agree with the type numbers of the Exiv2 library linked in.
    constexpr int riff = 20, mkv = 21, qtime = 22, asf = 24;
    return type == riff || type == mkv || type == qtime || type == asf;
}

void mute() {
    // The static initialiser runs once, even when several threads arrive together, so the log
    // level is set a single time.
    static const bool muted = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)muted;
}

std::optional<std::vector<ExifEntry>> entries_of(const Exiv2::ExifData& data) {
    // No EXIF data is reported as absent, so a list that is returned has at least one entry.
    if (data.empty()) return std::nullopt;
    std::vector<ExifEntry> entries;
    entries.reserve(data.count());
    for (const auto& datum : data)
        entries.push_back(entry_of(datum));
    return entries;
}

} // namespace

std::optional<std::vector<ExifEntry>> exif_of_tiff(const std::string& tiff) {
    mute();
    try {
        // The reader's TIFF parser refuses directories that point back at one already read.
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(tiff.data()),
                                  static_cast<std::uint32_t>(tiff.size()));
        return entries_of(data);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<ExifEntry>> exif(const ReaderFile& file_to_read) {
    mute();
    try {
#ifdef EXV_UNICODE_PATH
        // Windows: the path as UTF-16; a narrow one would be read in the ANSI code page.
        const std::wstring file = file_to_read.open_as.wstring();
#else
        const std::string file = file_to_read.open_as.string();
#endif
        // The reader's video parsers (QuickTime, RIFF, Matroska, ASF) can loop without end on a
        // damaged file; only still images carry the EXIF data asked for here.
        if (is_video_container(Exiv2::ImageFactory::getType(file))) return std::nullopt;
        auto image = Exiv2::ImageFactory::open(file);
        // Asking through get() works whether the library hands out an auto_ptr or a unique_ptr.
        if (!image.get()) return std::nullopt;
        // Opening only picks the image class; exifData() stays empty until this call has parsed
        // the file.
        image->readMetadata();
        return entries_of(image->exifData());
    } catch (...) {
        // Exiv2 throws for a file of unknown type, so that too ends here as absent.
        return std::nullopt;
    }
}

} // namespace tessaly::media::readers
