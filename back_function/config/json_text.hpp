#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Parses one JSON value and nothing after it but blanks, also accepting the bare values NaN,
// Infinity and -Infinity that json_text writes, a leading UTF-8 byte-order mark, and \udcXX
// escapes for bytes that are not UTF-8. Integers beyond 64 bits are kept as their digits (see
// big_integer). Throws JsonTextError on any failure, NUL bytes included.
Json parse_json_text(std::string_view text);

// An integer too large for 64 bits, held as its decimal digits so that json_text writes it back
// exactly as it was read. Readers that want a number see a value that is not one.
inline constexpr std::uint8_t BIG_INTEGER_SUBTYPE = 0x7E;
Json big_integer(std::string_view digits);
std::optional<std::string> big_integer_digits(const Json& value);

// Writes `value` as json_text into `path`, replacing the previous file only once the new
// text is safely on disk. Returns the error of a failed write.
std::error_code write_json_file(const std::filesystem::path& path, const Json& value, int indent,
                                bool ensure_ascii = false);

} // namespace tessaly::config
