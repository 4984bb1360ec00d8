/*
 * Turns an order option's word into its enum value and compares two names in natural order. The
 * comparison walks both names in step, digit run against digit run and otherwise byte against
 * byte, and returns at the first difference. Only names that show none reach the tie-breaks at its
 * end.
 */
#include "back_function/renaming/rename_order.hpp"

namespace tessaly::renaming {

std::optional<RenameOrder> rename_order_named(std::string_view word) {
    if (word.empty() || word == "listing") return RenameOrder::Listing;
    if (word == "name") return RenameOrder::Name;
    if (word == "modified") return RenameOrder::Modified;
    if (word == "media-date") return RenameOrder::MediaDate;
    if (word == "size") return RenameOrder::Size;
    if (word == "natural") return RenameOrder::Natural;
    return std::nullopt;
}

bool natural_less(std::string_view a, std::string_view b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            // Leading zeros are stepped over so that only significant digits count: "007" and "7"
            // both leave "7". A run of zeros alone leaves an empty run, smaller than any other.
            while (ei < a.size() && a[ei] == '0')
                ++ei;
            while (ej < b.size() && b[ej] == '0')
                ++ej;
            std::size_t ni = ei, nj = ej;
            while (ni < a.size() && digit(a[ni]))
                ++ni;
            while (nj < b.size() && digit(b[nj]))
                ++nj;
            // More significant digits is a greater number; equal lengths compare digit by digit.
            if (ni - ei != nj - ej) return ni - ei < nj - ej;
            // Comparing the digits as text parses no number, so a run of any length cannot
            // overflow.
            const auto cmp = a.substr(ei, ni - ei).compare(b.substr(ej, nj - ej));
            if (cmp != 0) return cmp < 0;
            i = ni, j = nj;
            continue;
        }
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        const char ca = fold(a[i]), cb = fold(b[j]);
        if (ca != cb) return ca < cb;
        ++i, ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b; // a total order: names equal but for case or leading zeros still differ
}

} // namespace tessaly::renaming
