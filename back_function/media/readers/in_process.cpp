#include "back_function/media/readers/readers.hpp"

namespace tessaly::media {

// The readers linked into this program.
const MediaReaders* media_readers() {
    return &readers::table();
}

} // namespace tessaly::media
