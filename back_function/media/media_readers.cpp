/*
 * Turns a module's path into a table of reader functions by opening the library, calling its
 * exported entry function and checking the table that comes back; each failing step ends in null.
 */
#include "back_function/media/media_readers.hpp"

#include "back_function/common/paths.hpp"
#include "platform/shared_library.hpp"

namespace tessaly::media {

const MediaReaders* load_media_readers(const std::filesystem::path& module, std::string* error) {
    auto fail = [&](std::string why) -> const MediaReaders* {
        if (error) *error = std::move(why);
        return nullptr;
    };
    const platform::SharedLibrary library(module); // what loaded stays loaded after it
    if (!library.loaded()) {
        const std::string& why = library.error();
        return fail("cannot open " + common::to_utf8(module) + (why.empty() ? "" : ": " + why));
    }
    const auto entry = library.function<const MediaReaders* (*)()>(MEDIA_READERS_ENTRY);
    const MediaReaders* readers = entry ? entry() : nullptr;
    // The order matters: `size` is compared before the function pointers are read, because a table
    // of another size may lack those members or hold them elsewhere.
    if (!readers || readers->size != sizeof(MediaReaders) || !readers->audio_properties ||
        !readers->tag_properties || !readers->exif || !readers->exif_of_tiff)
        return fail(common::to_utf8(module) + " is not this build's media readers module");
    return readers;
}

} // namespace tessaly::media
