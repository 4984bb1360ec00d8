#pragma once

#include <array>
#include <cstddef>

namespace tessaly::platform {

// A SHA-256 digest from the system's own cryptography: OpenSSL's libcrypto on Linux, opened on
// first use; CNG (bcrypt) on Windows.
class Sha256Digest {
public:
    using Bytes = std::array<unsigned char, 32>;

    Sha256Digest(); // throws std::system_error when the system's provider is missing
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    // False when the provider failed; the digest is then worthless.
    bool update(const void* bytes, std::size_t size);
    // Ends the digest; false when the provider failed.
    bool finish(Bytes& digest);

private:
    void* state_ = nullptr;
};

} // namespace tessaly::platform
