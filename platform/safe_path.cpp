#include "platform/safe_path.hpp"

namespace tessaly::platform {
namespace {

class PathRefusalCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "path safety"; }
    std::string message(int value) const override {
        switch (static_cast<PathRefusal>(value)) {
        case PathRefusal::ForeignLink:
            return "the path passes through a link in a folder that another user can write, which Tessaly "
                   "running as root does not follow";
        case PathRefusal::UnsafeFolder:
            return "the folder can be changed by another user (it is theirs, or open to others), so Tessaly "
                   "running as root does not take its files";
        }
        return "the path is not safe to act upon";
    }
};

} // namespace

std::error_code make_error_code(PathRefusal refusal) {
    static const PathRefusalCategory category;
    return {static_cast<int>(refusal), category};
}

std::optional<std::string> acting_path_refusal(const std::filesystem::path& path) {
    if (!guarding_foreign_links()) return std::nullopt;
    std::string link;
    const auto ec = check_foreign_links(path, &link);
    if (!ec || ec.category() != make_error_code(PathRefusal::ForeignLink).category()) return std::nullopt;
    return "not acted upon: " + link +
           " is a link in a folder that another user can write, and Tessaly "
           "running as root does not follow it";
}

} // namespace tessaly::platform
