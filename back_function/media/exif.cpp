#include "back_function/media/exif.hpp"

#include "back_function/common/paths.hpp"
#include "back_function/media/media_readers.hpp"

namespace tessaly::media {

std::optional<std::vector<ExifEntry>> read_exif(const std::string& path) {
    const MediaReaders* readers = media_readers();
    if (!readers) return std::nullopt;
    return readers->exif(common::to_path(path));
}

const ExifEntry* find_exif(const std::vector<ExifEntry>& entries, const std::string& group,
                           std::uint16_t tag) {
    for (const auto& e : entries)
        if (e.tag == tag && e.group == group) return &e;
    return nullptr;
}

} // namespace tessaly::media
