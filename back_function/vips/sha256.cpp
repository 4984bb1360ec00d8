#include "back_function/vips/sha256.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include "platform/shared_library.hpp"

namespace tessaly::vips {
namespace {

constexpr std::size_t PIECE = 1 << 20;

// OpenSSL's EVP interface, opened on first use: linked outright, the library would be loaded
// and relocated in every run, a megabyte and more of resident memory, though most runs never
// watch a file.
struct Evp {
    platform::SharedLibrary file{"libcrypto.so.3", "libcrypto-3-x64.dll", "libcrypto-3.dll"};
    decltype(&EVP_MD_CTX_new) ctx_new = file.function<decltype(&EVP_MD_CTX_new)>("EVP_MD_CTX_new");
    decltype(&EVP_MD_CTX_free) ctx_free = file.function<decltype(&EVP_MD_CTX_free)>("EVP_MD_CTX_free");
    decltype(&EVP_sha256) sha256 = file.function<decltype(&EVP_sha256)>("EVP_sha256");
    decltype(&EVP_DigestInit_ex) init = file.function<decltype(&EVP_DigestInit_ex)>("EVP_DigestInit_ex");
    decltype(&EVP_DigestUpdate) update = file.function<decltype(&EVP_DigestUpdate)>("EVP_DigestUpdate");
    decltype(&EVP_DigestFinal_ex) finish = file.function<decltype(&EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");

    bool complete() const { return ctx_new && ctx_free && sha256 && init && update && finish; }
};

const Evp& evp() {
    // Never destroyed: a hash still running while the program ends keeps its functions.
    static const Evp* library = new Evp;
    return *library;
}

struct CtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { evp().ctx_free(ctx); }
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

    const Evp& lib = evp();
    if (!lib.complete())
        throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                                "cannot start SHA-256: the OpenSSL library (libcrypto 3) is missing");
    std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(lib.ctx_new());
    if (!ctx || lib.init(ctx.get(), lib.sha256(), nullptr) != 1)
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "cannot start SHA-256");

    std::vector<char> piece(PIECE);
    for (;;) {
        if (stop.stop_requested()) return std::nullopt;
        errno = 0;
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = in.gcount();
        if (got > 0 && lib.update(ctx.get(), piece.data(), static_cast<std::size_t>(got)) != 1)
            throw std::system_error(std::make_error_code(std::errc::io_error), "SHA-256 failed");
        if (!in) {
            if (in.eof() && !in.bad()) break;
            throw read_failure("cannot read");
        }
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (lib.finish(ctx.get(), digest, &size) != 1)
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
