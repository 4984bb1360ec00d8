/*
 * Takes the fields that tell one file from another from a single lstat, so a symbolic link is
 * described itself and not its target.
 */
#include "platform/file_identity.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace tessaly::platform {

std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path, std::error_code* error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (error) *error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    if (error) error->clear();
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds before 1970 are negative, so the sum is signed: -1 s and 500,000,000 ns give
    // -500,000,000.
    id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.directory = S_ISDIR(st.st_mode);
    return id;
}

} // namespace tessaly::platform
