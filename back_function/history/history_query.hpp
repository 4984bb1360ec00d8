#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::history {

// What the History view and `tessaly-cli history` ask for; every part is optional.
struct HistoryQuery {
    std::string text{};                      // in the source or destination path, case folded
    std::string kind{};                      // one row kind, or empty for all
    std::optional<double> since{}, until{};  // Unix seconds, both ends included
    std::optional<std::int64_t> before_id{}; // the next page: rows older than this row
    std::size_t limit = 200;
};

} // namespace tessaly::history
