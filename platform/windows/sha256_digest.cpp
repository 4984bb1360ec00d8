/*
 * Computes a SHA-256 digest in steps through Windows CNG. The constructor opens the algorithm
 * provider and a hash on it, update feeds bytes into that hash, and finish writes out the result;
 * the untyped state_ pointer carries both handles between the calls. Finishing ends the hash, so
 * no update may follow it on the same object.
 */
#include "platform/sha256_digest.hpp"

#include <system_error>

#include <windows.h>
#include <bcrypt.h>

namespace tessaly::platform {
namespace {

struct State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

// An NTSTATUS with its high bit set, negative here, is a warning or an error.
bool ok(NTSTATUS status) {
    return status >= 0;
}

} // namespace

Sha256Digest::Sha256Digest() {
    auto* state = new State;
    if (!ok(BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        delete state;
        throw std::system_error(std::make_error_code(std::errc::function_not_supported),
                                "cannot start SHA-256: the system's CNG provider is missing");
    }
    // With no object buffer given, CNG keeps the hash's state itself.
    if (!ok(BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0))) {
        // A constructor that throws gets no destructor call, so the provider is closed by hand.
        BCryptCloseAlgorithmProvider(state->algorithm, 0);
        delete state;
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory), "cannot start SHA-256");
    }
    state_ = state;
}

Sha256Digest::~Sha256Digest() {
    auto* state = static_cast<State*>(state_);
    // The hash is destroyed before the provider it was created from.
    BCryptDestroyHash(state->hash);
    BCryptCloseAlgorithmProvider(state->algorithm, 0);
    delete state;
}

bool Sha256Digest::update(const void* bytes, std::size_t size) {
    auto* state = static_cast<State*>(state_);
    auto* data = static_cast<PUCHAR>(const_cast<void*>(bytes));
    // CNG takes at most 4 GiB at once.
    while (size > 0) {
        // 2.5 GiB, for example, goes in as two pieces of 1 GiB and one of half a GiB.
        const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (!ok(BCryptHashData(state->hash, data, piece, 0))) return false;
        data += piece;
        size -= piece;
    }
    return true;
}

bool Sha256Digest::finish(Bytes& digest) {
    return ok(BCryptFinishHash(static_cast<State*>(state_)->hash, digest.data(),
                               static_cast<ULONG>(digest.size()), 0));
}

} // namespace tessaly::platform
