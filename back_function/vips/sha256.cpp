#include "back_function/vips/sha256.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

namespace tessaly::vips {
namespace {

constexpr std::size_t PIECE = 1 << 20;

struct CtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::system_error read_failure(const char* what) {
    const int err = errno != 0 ? errno : EIO;
    return std::system_error(err, std::generic_category(), what);
}

} // namespace

std::optional<std::string> sha256_file(const std::filesystem::path& path, std::stop_token stop) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw std::system_error(std::make_error_code(std::errc::is_a_directory), "cannot read");

    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw read_failure("cannot open");

    std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "cannot start SHA-256");

    std::vector<char> piece(PIECE);
    for (;;) {
        if (stop.stop_requested()) return std::nullopt;
        errno = 0;
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), piece.data(), static_cast<std::size_t>(got)) != 1)
            throw std::system_error(std::make_error_code(std::errc::io_error), "SHA-256 failed");
        if (!in) {
            if (in.eof() && !in.bad()) break;
            throw read_failure("cannot read");
        }
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        throw std::system_error(std::make_error_code(std::errc::io_error), "SHA-256 failed");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(HEX[digest[i] >> 4]);
        text.push_back(HEX[digest[i] & 0x0F]);
    }
    return text;
}

} // namespace tessaly::vips
