#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tessaly::fuzz {

// One fuzz input through one reader of outside data. Each must return without crashing,
// hanging or touching memory it does not own, whatever the bytes.
using Target = void (*)(const std::uint8_t* data, std::size_t size);

// The target of a given name, or null; each is defined in fuzz/targets/<name>.cpp.
Target target_named(std::string_view name);
// Every target's name, in the order of fuzz/targets.cmake.
std::vector<std::string_view> target_names();

} // namespace tessaly::fuzz
