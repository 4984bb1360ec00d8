/*
 * Gathers the four reader functions into one constant table, built on the first call and shared by
 * reference with every caller.
 */
#include "back_function/media/readers/readers.hpp"

namespace tessaly::media::readers {

const MediaReaders& table() {
    static const MediaReaders readers{.audio_properties = &audio_properties,
                                      .tag_properties = &tag_properties,
                                      .exif = &exif,
                                      .exif_of_tiff = &exif_of_tiff};
    return readers;
}

} // namespace tessaly::media::readers
