#include "back_function/common/file_ops.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "platform/file_content.hpp"
#include "platform/file_io.hpp"

namespace tessaly::common {
namespace fs = std::filesystem;

namespace {

// Compares the source, as it streams in, with the copy read back through the handle that holds
// it; a second open of the copy would fail on Windows, where it is held without delete sharing.
class CompareWithCopy : public platform::ContentSink {
public:
    explicit CompareWithCopy(const platform::PartialCopy& copy) : copy_(copy), buffer_(1 << 16) {}

    void data(const char* bytes, std::size_t size) override {
        while (equal_ && size > 0) {
            const std::size_t n = std::min(size, buffer_.size());
            equal_ = read_copy(n) && std::memcmp(buffer_.data(), bytes, n) == 0;
            bytes += n;
            size -= n;
        }
    }

    void zeros(std::uint64_t count) override {
        while (equal_ && count > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer_.size()));
            equal_ = read_copy(n) &&
                     std::all_of(buffer_.begin(), buffer_.begin() + n, [](char c) { return c == 0; });
            count -= n;
        }
    }

    // Equal so far, and the copy ends where the source did.
    bool equal() {
        if (!equal_) return false;
        std::error_code ec;
        char extra = 0;
        return copy_.read_back(offset_, &extra, 1, ec) == 0 && !ec;
    }

private:
    bool read_copy(std::size_t n) {
        for (std::size_t got = 0; got < n;) {
            std::error_code ec;
            const std::size_t r = copy_.read_back(offset_ + got, buffer_.data() + got, n - got, ec);
            if (ec || r == 0) return false;
            got += r;
        }
        offset_ += n;
        return true;
    }

    const platform::PartialCopy& copy_;
    std::vector<char> buffer_;
    std::uint64_t offset_ = 0;
    bool equal_ = true;
};

bool same_as_copy(const fs::path& source, const platform::PartialCopy& copy) {
    CompareWithCopy compare(copy);
    const platform::ContentRun run = platform::read_content(source, compare);
    return !run.error && compare.equal();
}

// The copy's own check is a byte comparison afterwards, so nothing needs the content on the way.
class IgnoreContent : public platform::ContentSink {
public:
    void data(const char*, std::size_t) override {}
    void zeros(std::uint64_t) override {}
};

} // namespace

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

namespace {

// A copy under its hidden name, complete and equal to the source; not yet given its name.
std::error_code checked_copy(const fs::path& from, const fs::path& to,
                             std::optional<platform::PartialCopy>& made) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return std::make_error_code(std::errc::file_exists);
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    remove_partial_copies_once(folder);
    IgnoreContent ignore;
    const auto& copy = made.emplace(platform::copy_content(from, folder, ignore));
    if (copy.run.error) return copy.run.error;
    // A file written to while it was copied would give a copy of no version that ever existed.
    if (copy.run.torn()) return platform::still_being_written();
    if (!same_as_copy(from, copy)) return std::make_error_code(std::errc::io_error);
    return {};
}

} // namespace

std::error_code copy_file_keep_times(const fs::path& from, const fs::path& to) {
    std::optional<platform::PartialCopy> copy;
    if (const auto ec = checked_copy(from, to, copy)) return ec;
    return copy->commit(to);
}

std::error_code move_file(const fs::path& from, const fs::path& to,
                          const std::function<void()>& before_source_removal) {
    auto ec = platform::rename_no_replace(from, to);
    if (ec != std::errc::cross_device_link) return ec;

    std::error_code status_ec;
    if (!fs::is_regular_file(fs::symlink_status(from, status_ec)))
        return std::make_error_code(std::errc::cross_device_link);
    // The copy gets its real name only once it is complete and checked.
    std::optional<platform::PartialCopy> copy;
    ec = checked_copy(from, to, copy);
    if (!ec) ec = copy->commit(to);
    if (ec) return platform::is_still_being_written(ec) ? platform::not_moved_still_being_written() : ec;
    if (before_source_removal) before_source_removal();
    // A writer may still hold the source open; removing it then would cut the file short.
    ec = copy->remove_source(from);
    if (ec) {
        // The source stays; drop the copy so the file exists exactly once.
        std::error_code ignore;
        fs::remove(to, ignore);
        if (platform::is_still_being_written(ec)) return platform::not_moved_still_being_written();
    }
    return ec;
}

} // namespace tessaly::common
