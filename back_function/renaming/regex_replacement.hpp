#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::renaming {

// The "with" text of a replace, read once: "$1".."$99" (a group the expression has; any other
// number gives nothing), "$&" the match, "$`" and "$'" the text before and after it, "$$" a
// dollar. std::regex_replace reads the text again for every match, through a string stream per
// digit, which was most of a keystroke's preview.
class RegexReplacement {
public:
    RegexReplacement() = default;
    RegexReplacement(std::string_view with, std::size_t groups);

    // `subject` with the first or every match of `pattern` replaced, as std::regex_replace does.
    std::string replace(const std::string& subject, const std::regex& pattern, bool all) const;

private:
    struct Piece {
        enum class Kind { Text, Group, Before, After } kind = Kind::Text;
        std::string text;
        std::size_t group = 0;
    };
    void append(std::string& out, const std::smatch& match) const;

    std::vector<Piece> pieces_;
};

} // namespace tessaly::renaming
