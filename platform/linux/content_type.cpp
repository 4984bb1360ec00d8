#include "platform/content_type.hpp"

#include <memory>

#include <magic.h>

namespace tessaly::platform {

namespace {

struct MagicCloser {
    void operator()(magic_t cookie) const { magic_close(cookie); }
};
using MagicCookie = std::unique_ptr<std::remove_pointer_t<magic_t>, MagicCloser>;

// A libmagic handle is not safe to share between threads, so each thread loads its own once.
magic_t thread_cookie() {
    thread_local const MagicCookie cookie = [] {
        MagicCookie made(magic_open(MAGIC_MIME_TYPE | MAGIC_SYMLINK | MAGIC_ERROR));
        if (made && magic_load(made.get(), nullptr) != 0) made.reset();
        return made;
    }();
    return cookie.get();
}

} // namespace

std::optional<std::string> content_type(const std::filesystem::path& path) {
    magic_t cookie = thread_cookie();
    if (!cookie) return std::nullopt;
    const char* type = magic_file(cookie, path.c_str());
    if (!type || !*type) return std::nullopt;
    return std::string(type);
}

} // namespace tessaly::platform
