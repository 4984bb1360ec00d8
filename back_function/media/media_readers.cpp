#include "back_function/media/media_readers.hpp"

#include "back_function/common/paths.hpp"
#include "platform/shared_library.hpp"

namespace tessaly::media {

const MediaReaders* load_media_readers(const std::filesystem::path& module, std::string* error) {
    auto fail = [&](std::string why) -> const MediaReaders* {
        if (error) *error = std::move(why);
        return nullptr;
    };
    // Never closed: a reader still running while the program ends must not lose its code under it.
    auto* library = new platform::SharedLibrary(module);
    if (!library->loaded()) {
        const std::string why = library->error();
        delete library;
        return fail("cannot open " + common::to_utf8(module) + (why.empty() ? "" : ": " + why));
    }
    using Entry = const MediaReaders* (*)();
    const auto entry = reinterpret_cast<Entry>(library->symbol(MEDIA_READERS_ENTRY));
    const MediaReaders* readers = entry ? entry() : nullptr;
    if (!readers || readers->size != sizeof(MediaReaders) || !readers->audio_properties ||
        !readers->tag_properties || !readers->exif) {
        delete library;
        return fail(common::to_utf8(module) + " is not this build's media readers module");
    }
    return readers;
}

} // namespace tessaly::media
