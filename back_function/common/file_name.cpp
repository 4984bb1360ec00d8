/*
 * Cuts a file name at its last dot, so that base plus extension give the name back: "a.tar.gz"
 * becomes "a.tar" and ".gz".
 */
#include "back_function/common/file_name.hpp"

namespace tessaly::common {

std::pair<std::string, std::string> split_name(std::string_view name) {
    const auto first = name.find_first_not_of('.');
    // An empty name or one made of dots alone has no extension.
    if (first == std::string_view::npos) return {std::string(name), {}};
    const auto dot = name.rfind('.');
    // In ".profile" the last dot is at 0, before the first other character at 1, so the whole name
    // is the base.
    if (dot == std::string_view::npos || dot < first) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

} // namespace tessaly::common
