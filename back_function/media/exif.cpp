#include "back_function/media/exif.hpp"

#include "back_function/media/heif_items.hpp"
#include "back_function/media/opened_reader.hpp"

namespace tessaly::media {

std::optional<std::vector<ExifEntry>> read_exif(const std::string& path) {
    // A HEIF file keeps its EXIF block as an item of its own, which our item reader finds.
    if (const auto heif = read_heif(path)) return exif_of_heif(*heif);
    return read_opened(path, [](const ReaderFile& f) { return media_readers()->exif(f); });
}

std::optional<std::vector<ExifEntry>> exif_of_heif(const HeifFacts& heif) {
    if (heif.exif_tiff.empty() || !media_readers()) return std::nullopt;
    return media_readers()->exif_of_tiff(heif.exif_tiff);
}

// The result points into `entries`, so it is valid only while that vector stays unchanged.
const ExifEntry* find_exif(const std::vector<ExifEntry>& entries, const std::string& group,
                           std::uint16_t tag) {
    for (const auto& e : entries)
        if (e.tag == tag && e.group == group) return &e;
    return nullptr;
}

} // namespace tessaly::media
