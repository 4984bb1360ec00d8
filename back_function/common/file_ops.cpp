#include "back_function/common/file_ops.hpp"

#include <array>
#include <fstream>

#include "platform/file_io.hpp"

namespace tessaly::common {
namespace fs = std::filesystem;

namespace {

bool same_content(const fs::path& a, const fs::path& b) {
    std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
    if (!in_a || !in_b) return false;
    std::array<char, 1 << 16> buf_a{}, buf_b{};
    for (;;) {
        in_a.read(buf_a.data(), buf_a.size());
        in_b.read(buf_b.data(), buf_b.size());
        const auto n_a = in_a.gcount(), n_b = in_b.gcount();
        if (n_a != n_b || !std::equal(buf_a.begin(), buf_a.begin() + n_a, buf_b.begin())) return false;
        if (n_a == 0 || !in_a || !in_b) return in_a.eof() && in_b.eof();
    }
}

// The copy stopped short without a reason of its own (the library reports a short write as an
// input/output error): a volume without room for the whole file is said to be full.
std::error_code short_copy_reason(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const auto needed = fs::file_size(from, ec);
    if (ec) return std::make_error_code(std::errc::io_error);
    const auto room = fs::space(to.has_parent_path() ? to.parent_path() : fs::path("."), ec);
    if (ec) return std::make_error_code(std::errc::io_error);
    std::error_code partial_ec;
    const auto partial = fs::file_size(to, partial_ec);
    const auto have = room.available + (partial_ec ? 0 : partial);
    return std::make_error_code(have < needed ? std::errc::no_space_on_device : std::errc::io_error);
}

} // namespace

std::error_code copy_file_keep_times(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return std::make_error_code(std::errc::file_exists);
    if (!fs::copy_file(from, to, fs::copy_options::none, ec)) {
        if (!ec || ec == std::errc::io_error) ec = short_copy_reason(from, to);
        std::error_code ignore;
        if (ec != std::errc::file_exists) fs::remove(to, ignore);
        return ec;
    }
    const auto mtime = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(to, mtime, ec);
    if (ec) {
        std::error_code ignore;
        fs::remove(to, ignore);
    }
    return ec;
}

std::error_code move_file(const fs::path& from, const fs::path& to) {
    auto ec = platform::rename_no_replace(from, to);
    if (ec != std::errc::cross_device_link) return ec;

    std::error_code status_ec;
    if (!fs::is_regular_file(fs::symlink_status(from, status_ec)))
        return std::make_error_code(std::errc::cross_device_link);
    ec = copy_file_keep_times(from, to);
    if (ec) return ec;
    std::error_code size_ec;
    const bool verified =
        fs::file_size(from, size_ec) == fs::file_size(to, size_ec) && !size_ec && same_content(from, to);
    if (!verified) {
        std::error_code ignore;
        fs::remove(to, ignore);
        return std::make_error_code(std::errc::io_error);
    }
    fs::remove(from, ec);
    if (ec) {
        // The source could not go; drop the copy so the file exists exactly once.
        std::error_code ignore;
        fs::remove(to, ignore);
    }
    return ec;
}

} // namespace tessaly::common
