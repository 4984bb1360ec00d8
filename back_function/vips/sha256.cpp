/*
 * Turns file content into a hexadecimal digest by way of a platform digest object. sha256_file
 * gives a Sha256 to platform::read_content as its sink and calls hex() only when the run ended
 * without an error. A failed update is kept in the context and comes out as an exception from
 * hex(), because data() returns nothing.
 */
#include "back_function/vips/sha256.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/sha256_digest.hpp"

namespace tessaly::vips {
namespace {

constexpr std::size_t ZERO_PIECE = std::size_t{1} << 16;

} // namespace

struct Sha256::Context {
    platform::Sha256Digest digest;
    bool failed = false;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::data(const char* bytes, std::size_t size) {
    if (size > 0 && !context_->digest.update(bytes, size)) context_->failed = true;
}

// Works in pieces of one shared block: 150,000 zeros are hashed as 65,536, 65,536 and 18,928, so a
// hole of any length needs no buffer of its size.
void Sha256::zeros(std::uint64_t count) {
    static const std::array<char, ZERO_PIECE> zero{};
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, zero.size()));
        data(zero.data(), n);
        count -= n;
    }
}

std::string Sha256::hex() {
    platform::Sha256Digest::Bytes digest{};
    if (context_->failed || !context_->digest.finish(digest))
        throw std::system_error(std::make_error_code(std::errc::io_error), "SHA-256 failed");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        text.push_back(HEX[byte >> 4]);
        text.push_back(HEX[byte & 0x0F]);
    }
    return text;
}

std::string content_failure(const platform::ContentRun& run) {
    if (run.error == std::errc::invalid_argument && run.kind != platform::FileKind::regular &&
        run.kind != platform::FileKind::none)
        return "it is " + std::string(platform::describe(run.kind)) + ", not a regular file";
    return run.error.message();
}

std::optional<std::string> sha256_file(const std::filesystem::path& path, std::stop_token stop) {
    Sha256 hash;
    const platform::ContentRun run = platform::read_content(path, hash, stop);
    // A stop comes back as an error code too, so it is sorted out before the line that throws.
    if (run.error == std::errc::operation_canceled) return std::nullopt;
    if (run.error) throw std::system_error(run.error, content_failure(run));
    return hash.hex();
}

} // namespace tessaly::vips
