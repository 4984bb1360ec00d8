#pragma once

#include <optional>
#include <string>

#include "back_function/common/paths.hpp"
#include "back_function/media/media_readers.hpp"
#include "platform/regular_file.hpp"

namespace tessaly::media {

// Runs one of the readers on the file at `path`. The readers see only a regular file, opened
// read-only and held open while they read it: a pipe or a device is never opened (it would block
// or act), and nothing is ever written.
template <class Read> auto read_opened(const std::string& path, Read read) -> decltype(read(ReaderFile{})) {
    if (!media_readers()) return std::nullopt;
    const auto name = common::to_path(path);
    const auto file = platform::ReadOnlyFile::open(name);
    if (!file) return std::nullopt;
    return read(ReaderFile{name, file->reopen_path()});
}

} // namespace tessaly::media
