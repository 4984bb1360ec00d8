/*
 * Maps a FileKind to an English phrase with its article, ready to be placed inside a message.
 */
#include "platform/file_io.hpp"

namespace tessaly::platform {

std::string_view describe(FileKind kind) {
    switch (kind) {
    case FileKind::none:
        return "nothing";
    case FileKind::regular:
        return "a regular file";
    case FileKind::directory:
        return "a folder";
    case FileKind::fifo:
        return "a FIFO";
    case FileKind::socket:
        return "a socket";
    case FileKind::character_device:
        return "a character device";
    case FileKind::block_device:
        return "a block device";
    case FileKind::other:
        // Leaves the switch for the final return, which also answers for a value outside the
        // enumerators.
        break;
    }
    return "not a regular file";
}

} // namespace tessaly::platform
