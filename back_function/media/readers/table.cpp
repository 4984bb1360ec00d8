#include "back_function/media/readers/readers.hpp"

namespace tessaly::media::readers {

const MediaReaders& table() {
    static const MediaReaders readers{sizeof(MediaReaders), &audio_properties, &tag_properties, &exif};
    return readers;
}

} // namespace tessaly::media::readers
