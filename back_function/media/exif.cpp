/*
 * Reads EXIF entries through the MediaReaders table and looks one up by linear search.
 */
#include "back_function/media/exif.hpp"

#include "back_function/media/opened_reader.hpp"

namespace tessaly::media {

std::optional<std::vector<ExifEntry>> read_exif(const std::string& path) {
    return read_opened(path, [](const ReaderFile& f) { return media_readers()->exif(f); });
}

// The result points into `entries`, so it is valid only while that vector stays unchanged.
const ExifEntry* find_exif(const std::vector<ExifEntry>& entries, const std::string& group,
                           std::uint16_t tag) {
    for (const auto& e : entries)
        if (e.tag == tag && e.group == group) return &e;
    return nullptr;
}

} // namespace tessaly::media
