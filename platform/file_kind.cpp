/*
 * Turns two conditions into text for people: a file still being written, as error codes of a
 * private category, and the kind of thing a path names. Both codes share one category object,
 * which is how is_still_being_written() recognises either without looking at the number.
 */
#include "platform/file_io.hpp"

#include <string>

namespace tessaly::platform {
namespace {

// Starts at 1 because an error_code of value 0 tests as success.
enum class WrittenError { copy = 1, move = 2 };

class WrittenCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tessaly.still_written"; }
    std::string message(int value) const override {
        return value == static_cast<int>(WrittenError::move) ? "not moved: the file is still being written"
                                                             : "the file is still being written";
    }
};

const WrittenCategory& written_category() {
    // One object for the whole program: error codes point to it, and categories compare by
    // address.
    static const WrittenCategory category;
    return category;
}

} // namespace

std::error_code still_being_written() {
    return {static_cast<int>(WrittenError::copy), written_category()};
}

std::error_code not_moved_still_being_written() {
    return {static_cast<int>(WrittenError::move), written_category()};
}

bool is_still_being_written(const std::error_code& ec) {
    return &ec.category() == &written_category();
}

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
    // Leaves for the fallback below, which also catches values outside the enumeration.
    case FileKind::other:
        break;
    }
    return "not a regular file";
}

} // namespace tessaly::platform
