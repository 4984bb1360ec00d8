/*
 * Reduces a stat result to the program's own terms: a file kind, and a signature whose device,
 * inode, size and times let two looks at a file be compared.
 */
#pragma once

#include <sys/stat.h>

#include "platform/file_io.hpp"

namespace tessaly::platform {

inline FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISSOCK(mode)) return FileKind::socket;
    if (S_ISCHR(mode)) return FileKind::character_device;
    if (S_ISBLK(mode)) return FileKind::block_device;
    return FileKind::other;
}

inline FileSignature signature_of(const struct stat& st) {
    FileSignature s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2,000,000,005.
    s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return s;
}

} // namespace tessaly::platform
