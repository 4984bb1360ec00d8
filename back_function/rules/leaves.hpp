#pragma once

#include <memory>
#include <string>

#include "back_function/rules/condition.hpp"

namespace tessaly::rules {

// The leaves every tool understands (name or path pattern, size range, date range, content type,
// duplicate in the destination, media key): the leaf an object describes, nothing for an object of
// none of these forms, or a reason in `error` for one of these forms written wrongly.
std::unique_ptr<Leaf> read_common_leaf(const config::Json& leaf, std::string& error);

// A size as a person writes it: a number of bytes, or a text of a number and a unit of B, KB, MB
// or GB (of 1024 each, as the rest of the program counts), "5 MB", "1.5GB".
std::optional<double> read_size(const config::Json& value);

} // namespace tessaly::rules
