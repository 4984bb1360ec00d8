#pragma once

#include <string>
#include <string_view>

#include "back_function/config/json_text.hpp"

namespace tessaly::renaming {

struct BraceTemplate {
    config::Json fields = config::Json::array(); // field records, in order
    std::string error;                           // empty when the text read
};

// A template written as text, as the command line takes it: "{date taken} Paris {counter}".
// Text outside braces is kept as it is ("{{" and "}}" for braces); a part is {KIND}, {KIND:FORMAT}
// or either with "|FALLBACK" at its end. Kinds: name, date, date taken, size, folder, counter,
// artist, album, title, track, year, make, model, exif:TAG, media:KEY. A part that is absent
// skips its file unless it has a fallback.
BraceTemplate parse_brace_template(std::string_view text);

} // namespace tessaly::renaming
