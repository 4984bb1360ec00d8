/*
 * Both functions pass read_opened a callback that calls one function of the MediaReaders table, so
 * the tag library is reached through that table and never directly.
 */
#include "back_function/media/audio_tags.hpp"

#include "back_function/media/opened_reader.hpp"

namespace tessaly::media {

std::optional<AudioProperties> read_audio_properties(const std::string& path) {
    return read_opened(path, [](const ReaderFile& f) { return media_readers()->audio_properties(f); });
}

std::optional<std::map<std::string, std::vector<std::string>>> read_tag_properties(const std::string& path) {
    return read_opened(path, [](const ReaderFile& f) { return media_readers()->tag_properties(f); });
}

} // namespace tessaly::media
