/*
 * Reads a file through platform::read_regular_file and sorts the outcome into nothing there,
 * something there that gave no text, or the text itself.
 */
#include "back_function/common/text_file.hpp"

#include "back_function/common/paths.hpp"
#include "platform/file_io.hpp"

namespace tessaly::common {

TextFile read_text_file(const std::string& path, std::uint64_t max_bytes) {
    TextFile file;
    auto read = platform::read_regular_file(to_path(path), max_bytes);
    if (read.error == std::errc::no_such_file_or_directory || read.error == std::errc::not_a_directory) {
        // A dangling link is still something the user put there.
        std::error_code ec;
        // With no link here either, `exists` stays false and `error` empty, which is how a caller
        // recognizes a missing file.
        file.exists = std::filesystem::is_symlink(to_path(path), ec);
        if (file.exists) file.error = "'" + path + "': it is a link to nothing";
        return file;
    }
    file.exists = true;
    if (read.error == std::errc::invalid_argument && read.kind != platform::FileKind::regular) {
        file.error =
            "'" + path + "': it is " + std::string(platform::describe(read.kind)) + ", not a regular file";
    } else if (read.error == std::errc::file_too_large) {
        // The shift turns bytes into whole MiB: 67108864 prints as 64.
        file.error = "'" + path + "': it is larger than " + std::to_string(max_bytes >> 20) + " MiB";
    } else if (read.error) {
        file.error = "'" + path + "': " + read.error.message();
    } else {
        // The mark is three bytes long and is removed only at the start. An empty file yields an
        // empty text, not an absent one.
        if (read.bytes.starts_with("\xEF\xBB\xBF")) read.bytes.erase(0, 3);
        file.text = std::move(read.bytes);
    }
    return file;
}

} // namespace tessaly::common
