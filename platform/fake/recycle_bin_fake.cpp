/*
 * Imitates a recycle bin by renaming items into one folder, recording requests and restores for
 * the test to check.
 */
#include "platform/fake/recycle_bin_fake.hpp"

namespace tessaly::platform::fake {

std::error_code FakeRecycleBin::move_to_recycle_bin(const std::filesystem::path& path) {
    std::filesystem::path in_bin;
    return move_to_recycle_bin(path, in_bin);
}

std::error_code FakeRecycleBin::forget_restored(const std::filesystem::path& in_bin) {
    forgotten.push_back(in_bin);
    return {};
}

std::error_code FakeRecycleBin::move_to_recycle_bin(const std::filesystem::path& path,
                                                    std::filesystem::path& in_bin) {
    // Cleared first, so every failing return leaves it empty.
    in_bin.clear();
    requests.push_back(path);
    if (fail) return std::make_error_code(std::errc::io_error);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and can be moved.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return std::make_error_code(std::errc::no_such_file_or_directory);
    std::filesystem::create_directories(folder_, ec);
    // Overwrites the error of create_directories; a folder that could not be made surfaces as a
    // failed rename.
    std::filesystem::rename(path, folder_ / path.filename(), ec);
    if (!ec) in_bin = folder_ / path.filename();
    return ec;
}

} // namespace tessaly::platform::fake
