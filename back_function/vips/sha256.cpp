/*
 * Computes SHA-256 digests through OpenSSL functions looked up at run time, and hashes whole files
 * with them. sha256_file hands a Sha256 object to platform::read_content, which feeds it bytes
 * through data and holes through zeros, and hex then closes the digest. A failed update is only
 * remembered, so it surfaces as an exception from hex and not in the middle of a read. Every hash
 * has its own digest context, while the table of OpenSSL functions is shared by the whole process.
 */
#include "back_function/vips/sha256.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <openssl/evp.h>

#include "platform/shared_library.hpp"

namespace tessaly::vips {
namespace {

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

    // One missing function is enough to refuse the library, because the hash methods call through
    // these pointers without checking them again.
    bool complete() const { return ctx_new && ctx_free && sha256 && init && update && finish; }
};

const Evp& evp() {
    // Never destroyed: a hash still running while the program ends keeps its functions.
    static const Evp* library = new Evp;
    // The static local is set up once, even when several threads start their first hash together.
    return *library;
}

constexpr std::size_t ZERO_PIECE = std::size_t{1} << 16;

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    // Stays set once an update has failed; hex then refuses to give a digest of incomplete input.
    bool failed = false;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    const Evp& lib = evp();
    if (!lib.complete())
        throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                                "cannot start SHA-256: the OpenSSL library (libcrypto 3) is missing");
    context_->ctx = lib.ctx_new();
    if (!context_->ctx || lib.init(context_->ctx, lib.sha256(), nullptr) != 1)
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "cannot start SHA-256");
}

Sha256::~Sha256() {
    if (context_ && context_->ctx) evp().ctx_free(context_->ctx);
}

void Sha256::data(const char* bytes, std::size_t size) {
    // An empty piece never reaches OpenSSL, so it cannot mark the hash as failed.
    if (size > 0 && evp().update(context_->ctx, bytes, size) != 1) context_->failed = true;
}

void Sha256::zeros(std::uint64_t count) {
    static const std::array<char, ZERO_PIECE> zero{};
    while (count > 0) {
        // The minimum is taken in 64 bits before narrowing, so a huge hole is not cut short where
        // size_t is smaller. A hole of 150,000 bytes goes in as 65,536, 65,536 and 18,928.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, zero.size()));
        data(zero.data(), n);
        count -= n;
    }
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Finishing closes the context, so hex may be called once and no data may follow it.
    if (context_->failed || evp().finish(context_->ctx, digest, &size) != 1)
        throw std::system_error(std::make_error_code(std::errc::io_error), "SHA-256 failed");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xA7 becomes "a7", and the 32 bytes of a digest become 64
        // characters.
        text.push_back(HEX[digest[i] >> 4]);
        text.push_back(HEX[digest[i] & 0x0F]);
    }
    return text;
}

std::string content_failure(const platform::ContentRun& run) {
    // Only a refused path of a known, non-regular kind gets the special wording; with kind none,
    // the plain error text is used.
    if (run.error == std::errc::invalid_argument && run.kind != platform::FileKind::regular &&
        run.kind != platform::FileKind::none)
        return "it is " + std::string(platform::describe(run.kind)) + ", not a regular file";
    return run.error.message();
}

std::optional<std::string> sha256_file(const std::filesystem::path& path, std::stop_token stop) {
    Sha256 hash;
    const platform::ContentRun run = platform::read_content(path, hash, stop);
    // Tested before the general error check, because a cancelled run also carries an error and
    // would otherwise throw.
    if (run.error == std::errc::operation_canceled) return std::nullopt;
    if (run.error) throw std::system_error(run.error, content_failure(run));
    return hash.hex();
}

} // namespace tessaly::vips
