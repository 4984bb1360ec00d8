#include <cstdio>

#include "back_function/media/media_readers.hpp"
#include "platform/executable.hpp"

namespace tessaly::media {

// The readers' module in its folder beside the running executable, opened on the first read. A missing module
// costs the media fields, not the program: it is said once on stderr and every read finds nothing.
const MediaReaders* media_readers() {
    static const MediaReaders* readers = [] {
        std::string error;
        const MediaReaders* found = load_media_readers(
            platform::executable_dir() / MEDIA_READERS_FOLDER / MEDIA_READERS_MODULE, &error);
        if (!found) std::fprintf(stderr, "Audio tags and EXIF data cannot be read: %s\n", error.c_str());
        return found;
    }();
    return readers;
}

} // namespace tessaly::media
