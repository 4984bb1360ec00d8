#include "back_function/common/file_ops.hpp"

#include <array>
#include <fstream>
#include <mutex>
#include <set>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "platform/file_content.hpp"
#include "platform/file_io.hpp"

namespace tessaly::common {
namespace fs = std::filesystem;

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

namespace {

// The copy's own check is a byte comparison afterwards, so nothing needs the content on the way.
class IgnoreContent : public platform::ContentSink {
public:
    void data(const char*, std::size_t) override {}
    void zeros(std::uint64_t) override {}
};

} // namespace

void remove_partial_copies_once(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<fs::path> cleaned;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert(folder).second) return;
    }
    if (const int removed = platform::remove_stale_copies(folder); removed > 0)
        print_line("Removed " + std::to_string(removed) + " unfinished cop" + (removed == 1 ? "y" : "ies") +
                   " left in " + to_utf8(folder));
}

std::error_code copy_file_keep_times(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return std::make_error_code(std::errc::file_exists);
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    remove_partial_copies_once(folder);
    IgnoreContent ignore;
    platform::PartialCopy copy = platform::copy_content(from, folder, ignore);
    if (copy.run.error) return copy.run.error;
    // A file written to while it was copied would give a copy of no version that ever existed.
    if (copy.run.torn()) return std::make_error_code(std::errc::resource_unavailable_try_again);
    if (!same_content(from, copy.path())) return std::make_error_code(std::errc::io_error);
    return copy.commit(to);
}

std::error_code move_file(const fs::path& from, const fs::path& to) {
    auto ec = platform::rename_no_replace(from, to);
    if (ec != std::errc::cross_device_link) return ec;

    std::error_code status_ec;
    if (!fs::is_regular_file(fs::symlink_status(from, status_ec)))
        return std::make_error_code(std::errc::cross_device_link);
    // The copy gets its real name only once it is complete and checked.
    ec = copy_file_keep_times(from, to);
    if (ec) return ec;
    fs::remove(from, ec);
    if (ec) {
        // The source could not go; drop the copy so the file exists exactly once.
        std::error_code ignore;
        fs::remove(to, ignore);
    }
    return ec;
}

} // namespace tessaly::common
