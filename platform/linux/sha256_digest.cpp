#include "platform/sha256_digest.hpp"

#include <system_error>

#include <openssl/evp.h>

#include "platform/shared_library.hpp"

namespace tessaly::platform {
namespace {

// OpenSSL's EVP interface, opened on first use: linked outright, the library would be loaded
// and relocated in every run, a megabyte and more of resident memory, though most runs never
// watch a file.
struct Evp {
    SharedLibrary file{"libcrypto.so.3"};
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

} // namespace

Sha256Digest::Sha256Digest() {
    const Evp& lib = evp();
    if (!lib.complete())
        throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                                "cannot start SHA-256: the OpenSSL library (libcrypto 3) is missing");
    EVP_MD_CTX* ctx = lib.ctx_new();
    if (!ctx || lib.init(ctx, lib.sha256(), nullptr) != 1) {
        if (ctx) lib.ctx_free(ctx);
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "cannot start SHA-256");
    }
    state_ = ctx;
}

Sha256Digest::~Sha256Digest() {
    evp().ctx_free(static_cast<EVP_MD_CTX*>(state_));
}

bool Sha256Digest::update(const void* bytes, std::size_t size) {
    return evp().update(static_cast<EVP_MD_CTX*>(state_), bytes, size) == 1;
}

bool Sha256Digest::finish(Bytes& digest) {
    unsigned int size = 0;
    return evp().finish(static_cast<EVP_MD_CTX*>(state_), digest.data(), &size) == 1 && size == digest.size();
}

} // namespace tessaly::platform
