#include "back_function/media/audio_tags.hpp"

#include "back_function/common/paths.hpp"
#include "back_function/media/media_readers.hpp"

namespace tessaly::media {

std::optional<AudioProperties> read_audio_properties(const std::string& path) {
    const MediaReaders* readers = media_readers();
    if (!readers) return std::nullopt;
    return readers->audio_properties(common::to_path(path));
}

std::optional<std::map<std::string, std::vector<std::string>>> read_tag_properties(const std::string& path) {
    const MediaReaders* readers = media_readers();
    if (!readers) return std::nullopt;
    return readers->tag_properties(common::to_path(path));
}

} // namespace tessaly::media
