/*
 * Builds history rows from a few values and reduces search results to their times, so that tests
 * can compare them with short lists.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "back_function/history/history_row.hpp"

namespace tessaly::test {

inline history::HistoryRow file_row(double time, std::string kind, std::string src,
                                    std::optional<std::string> dest = std::nullopt) {
    history::HistoryRow row;
    row.time = time;
    row.kind = std::move(kind);
    row.src = std::move(src);
    row.dest = std::move(dest);
    // The cast drops the fraction, so 10000.002 gives 10000; negative times do not fit.
    row.file_id = static_cast<std::uint64_t>(time);
    return row;
}

inline std::vector<double> times_of(const std::vector<history::HistoryRow>& rows) {
    std::vector<double> out;
    for (const auto& r : rows)
        out.push_back(r.time);
    return out;
}

} // namespace tessaly::test
