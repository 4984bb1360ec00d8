#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tessaly::config {

using Json = nlohmann::ordered_json;

// The program's one JSON text form: pretty-printed with `indent` blanks per level, ": " after
// keys, "{}" and "[]" for empty containers, members in insertion order, shortest round-trip
// numbers with ".0" kept on whole fractions, NaN/Infinity/-Infinity, and no final newline.
// With `ensure_ascii` every non-ASCII character is written as a \uXXXX escape.
std::string json_text(const Json& value, int indent, bool ensure_ascii = false);

// Deeper nesting is refused when parsing, so that no recursive walk over a value read from a
// file (copy, comparison, writing) can exhaust the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Text that is not JSON, or nests deeper than MAX_JSON_DEPTH. what() is "line L, column C: reason".
class JsonTextError : public std::runtime_error {
public:
    JsonTextError(std::size_t line, std::size_t column, const std::string& reason);
    std::size_t line;   // from 1
    std::size_t column; // from 1, in bytes
    std::string reason;
};

// Parses JSON text, also accepting the NaN, Infinity and -Infinity that json_text writes and a
// leading UTF-8 byte-order mark. Throws JsonTextError on any failure.
Json parse_json_text(std::string_view text);

// Writes `value` as json_text into `path`, replacing the previous file only once the new
// text is safely on disk. Returns the error of a failed write.
std::error_code write_json_file(const std::filesystem::path& path, const Json& value, int indent,
                                bool ensure_ascii = false);

} // namespace tessaly::config
