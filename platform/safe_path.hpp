#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tessaly::platform {

enum class PathRefusal {
    ForeignLink = 1, // a link that another user could have placed or swapped in lies on the path
    UnsafeFolder,    // a folder that another user can write or owns, where only a private one will do
};
std::error_code make_error_code(PathRefusal refusal);

// Whether this process must not follow links that other users placed: it runs with root's rights,
// so a link in a folder someone else can write would let that someone choose what it acts on.
bool guarding_foreign_links();

// Resolves `path` one name at a time from the root folder, as the kernel would, and refuses it
// when a symbolic link on the way (the last name included) lies in a folder that another user can
// write (a link of this user's own, or of the folder's owner, in a sticky folder is kept, as the
// kernel's protected_symlinks does). A missing tail is no refusal: it is yet to be made. `link` gets
// the path of the refused link.
std::error_code check_foreign_links(const std::filesystem::path& path, std::string* link = nullptr);

// For the tools that act on files: when guarding, why `path` may not be acted upon, as a sentence
// naming the link; nothing when it may be (always nothing when not guarding).
std::optional<std::string> acting_path_refusal(const std::filesystem::path& path);

// A path to act upon whose folder is held open: what the folder's name leads to may change after
// the check, the folder that path() acts in cannot. Hand path() to the file-system call.
class HeldPath {
public:
    HeldPath() = default;
    explicit HeldPath(std::filesystem::path path) : path_(std::move(path)) {}
    HeldPath(HeldPath&& other) noexcept;
    HeldPath& operator=(HeldPath&& other) noexcept;
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;
    ~HeldPath();
    const std::filesystem::path& path() const { return path_; }

private:
    friend std::optional<std::string> hold_for_acting(const std::filesystem::path& path, HeldPath& held);
    int folder_ = -1;
    std::filesystem::path path_;
};

// As acting_path_refusal, and on success `held` names the same file through the folder the walk
// opened, so that a folder swapped for a link between this check and the call changes nothing.
// Not guarding, or when the folder does not exist (yet), `held` is `path` itself.
std::optional<std::string> hold_for_acting(const std::filesystem::path& path, HeldPath& held);

// Whether `folder` is one that only this process's user (and root) may change: owned by it, or by
// root, and writable by no group or other user. Settings read with root's rights must come from
// such a folder.
std::error_code check_private_folder(const std::filesystem::path& folder);

} // namespace tessaly::platform

template <> struct std::is_error_code_enum<tessaly::platform::PathRefusal> : std::true_type {};
