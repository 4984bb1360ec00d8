#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::common {

// One line of a comparison: in both texts, only in the old one, or only in the new one.
struct DiffLine {
    enum class Kind { Same, Removed, Added };
    Kind kind = Kind::Same;
    std::string text;
    std::size_t old_line = 0; // 1-based; 0 for an added line
    std::size_t new_line = 0; // 1-based; 0 for a removed line
};

// The texts split into lines ("\r\n" or "\n"; a last line without an end counts).
std::vector<std::string_view> split_lines(std::string_view text);

// The shortest edit from `before` to `after`, line by line (Myers' O(ND) algorithm). Absent when
// the texts differ in more than `max_edits` lines: the walk back keeps O(max_edits^2) numbers
// (2,000 edits: about 32 MB), more than is worth waiting for.
std::optional<std::vector<DiffLine>> diff_lines(std::string_view before, std::string_view after,
                                                std::size_t max_edits = 2000);

// The comparison as unified diff hunks ("@@ -a,b +c,d @@", then " ", "-", "+" lines) with
// `context` unchanged lines around each change; empty when the texts are equal.
std::vector<std::string> unified_hunks(const std::vector<DiffLine>& diff, std::size_t context = 3);

} // namespace tessaly::common
