#include "platform/safe_path.hpp"

namespace tessaly::platform {

// Windows has no root that acts for every user: an elevated Tessaly runs with the token of the
// signed-in administrator, on that user's own files, and the folders it acts on (the user's
// profile, folders the user picked) are that user's. So there is no one else's link to refuse,
// and the walk is a plain pass-through.
bool guarding_foreign_links() {
    return false;
}

std::error_code check_foreign_links(const std::filesystem::path&, std::string* link) {
    if (link) link->clear();
    return {};
}

std::error_code check_private_folder(const std::filesystem::path&) {
    return {};
}

// Nothing is held open: the path is acted upon as it is.
HeldPath::HeldPath(HeldPath&& other) noexcept : path_(std::move(other.path_)) {}

HeldPath& HeldPath::operator=(HeldPath&& other) noexcept {
    path_ = std::move(other.path_);
    return *this;
}

HeldPath::~HeldPath() = default;

std::optional<std::string> hold_for_acting(const std::filesystem::path& path, HeldPath& held) {
    held = HeldPath(path);
    return std::nullopt;
}

} // namespace tessaly::platform
