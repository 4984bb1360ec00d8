#include "back_function/media/readers/readers.hpp"

#ifdef _WIN32
#define TESSALY_EXPORT __declspec(dllexport)
#else
#define TESSALY_EXPORT __attribute__((visibility("default")))
#endif

// The module's one export (its name is MEDIA_READERS_ENTRY).
extern "C" TESSALY_EXPORT const tessaly::media::MediaReaders* tessaly_media_readers_v3() {
    return &tessaly::media::readers::table();
}
