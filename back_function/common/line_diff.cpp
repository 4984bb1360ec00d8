/*
 * Finds which lines differ between two texts and lays the result out as unified diff hunks.
 * diff_lines splits both texts, searches forward with a growing number of edits until both ends
 * are reached, then walks back through the saved rounds to recover the path. Its result owns
 * copies of the lines and runs from first to last, which unified_hunks relies on when it groups
 * nearby changes and numbers each hunk.
 */
#include "back_function/common/line_diff.hpp"

#include <algorithm>

namespace tessaly::common {

// The views point into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A final line end adds no empty line, so "a" and "a\n" both give one line, and an empty text
    // gives none.
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        // Texts that differ only in "\r\n" against "\n" compare as equal.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<DiffLine>> diff_lines(std::string_view before, std::string_view after,
                                                std::size_t max_edits) {
    const auto a = split_lines(before);
    const auto b = split_lines(after);
    const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
    // Removing every old line and adding every new one takes n + m edits, so a higher limit would
    // gain nothing.
    const long max_d = std::min<long>(n + m, static_cast<long>(max_edits));
    const long offset = max_d + 1;
    // v[offset + k] is the furthest old-line position x reached on diagonal k = x - y. The spare
    // slot at each end keeps k - 1 and k + 1 inside the array, and the zeros give round 0 its
    // start at x = 0.
    std::vector<long> v(2 * offset + 1, 0);
    // Before each round d, the furthest points of the diagonals -d..d, to walk the path back:
    // O(D^2) in all, which the edit limit bounds.
    std::vector<std::vector<long>> trace;
    long found = -1;
    for (long d = 0; d <= max_d && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        // After d edits k has the parity of d, so a round reads only diagonals it does not write,
        // and one array is enough.
        for (long k = -d; k <= d; k += 2) {
            // Coming from k + 1 adds a new line and leaves x as it was; coming from k - 1 removes
            // an old line and moves x on by one. The further point wins, and a tie goes to the
            // removal.
            long x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                    : v[offset + k - 1] + 1;
            long y = x - k;
            while (x < n && y < m && a[x] == b[y])
                ++x, ++y;
            v[offset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) return std::nullopt;

    std::vector<DiffLine> out;
    long x = n, y = m;
    for (long d = found; d >= 0; --d) {
        const auto& pv = trace[d];
        const auto at = [&](long k) { return pv[k + d]; };
        const long k = x - y;
        long prev_k;
        // This must make the same choice as the forward search, ties included, or the walk would
        // leave the path that was found.
        if (d == 0)
            prev_k = k;
        else
            prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const long prev_x = d == 0 ? 0 : at(prev_k);
        const long prev_y = prev_x - prev_k;
        // Undoes the run of equal lines that followed the edit. For "a", "b" against "b" it steps
        // from (2, 1) to (1, 0) and emits "b"; x is then past prev_x = 0, so the edit was the
        // removal of "a". In round 0 it emits the common beginning.
        while (x > prev_x && y > prev_y) {
            --x, --y;
            out.push_back({DiffLine::Kind::Same, std::string(a[x]), static_cast<std::size_t>(x + 1),
                           static_cast<std::size_t>(y + 1)});
        }
        if (d == 0) break;
        if (x == prev_x)
            out.push_back(
                {DiffLine::Kind::Added, std::string(b[prev_y]), 0, static_cast<std::size_t>(prev_y + 1)});
        else
            out.push_back(
                {DiffLine::Kind::Removed, std::string(a[prev_x]), static_cast<std::size_t>(prev_x + 1), 0});
        x = prev_x, y = prev_y;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<std::string> unified_hunks(const std::vector<DiffLine>& diff, std::size_t context) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < diff.size()) {
        while (i < diff.size() && diff[i].kind == DiffLine::Kind::Same)
            ++i;
        if (i == diff.size()) break;
        // A hunk: from `context` lines before this change to `context` after the last change that
        // lies within 2 * context unchanged lines of the one before.
        std::size_t start = i >= context ? i - context : 0;
        std::size_t end = i;
        for (std::size_t same = 0; end < diff.size(); ++end) {
            if (diff[end].kind == DiffLine::Kind::Same) {
                // With a context of 3, changes up to 6 unchanged lines apart share a hunk; the 7th
                // ends it, and the surplus is cut off below.
                if (++same > 2 * context) break;
            } else {
                same = 0;
            }
        }
        std::size_t trailing = 0;
        while (trailing < end - i && diff[end - 1 - trailing].kind == DiffLine::Kind::Same)
            ++trailing;
        if (trailing > context) end -= trailing - context;
        std::size_t old_start = 0, new_start = 0, old_count = 0, new_count = 0;
        std::vector<std::string> lines;
        for (std::size_t j = start; j < end; ++j) {
            const auto& l = diff[j];
            if (l.kind != DiffLine::Kind::Added) {
                // Line numbers are 1-based, so 0 can mean that no line of this side has been seen
                // yet.
                if (!old_start) old_start = l.old_line;
                ++old_count;
            }
            if (l.kind != DiffLine::Kind::Removed) {
                if (!new_start) new_start = l.new_line;
                ++new_count;
            }
            lines.push_back((l.kind == DiffLine::Kind::Same      ? " "
                             : l.kind == DiffLine::Kind::Removed ? "-"
                                                                 : "+") +
                            l.text);
        }
        // An empty side starts at the line before, as diff -u writes it.
        if (!old_count) old_start = start < diff.size() && start > 0 ? diff[start - 1].old_line : 0;
        if (!new_count) new_start = start < diff.size() && start > 0 ? diff[start - 1].new_line : 0;
        const auto range = [](std::size_t from, std::size_t count) {
            return count == 1 ? std::to_string(from) : std::to_string(from) + "," + std::to_string(count);
        };
        // A count of 1 is left out: one line added to an empty text gives "@@ -0,0 +1 @@".
        out.push_back("@@ -" + range(old_start, old_count) + " +" + range(new_start, new_count) + " @@");
        out.insert(out.end(), lines.begin(), lines.end());
        // More than 2 * context unchanged lines separate this hunk from the next change, so the
        // next hunk's leading context cannot overlap it.
        i = end;
    }
    return out;
}

} // namespace tessaly::common
