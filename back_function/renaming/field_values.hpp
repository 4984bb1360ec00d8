#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/renaming/file_facts.hpp"

namespace tessaly::renaming {

// What a field knows of the file besides its content.
struct FieldContext {
    std::string base;          // the file's name without its extension
    std::string folder_name;   // the name of the folder that holds it
    std::int64_t position = 0; // the file's place in the run's order, from 0, for counters
};

// The value of one field record for a file; absent when the file gives none. A date format with a
// directive not supported leaves it in `refused`. Kinds:
//   "Text", "Original Name", "Date", "Size", "Metadata Key"  as they always were;
//   "Counter"        "start", "step", "padding" (digits, zeros in front), default 1, 1, 1;
//   "Parent Folder"  the folder's name;
//   "Date Taken"     when the picture was taken (or the media date tag), "format" as for "Date";
//   "Tag"            "format" artist, album, title, track, year (audio and video tags), make, model
//                    (the camera's, from EXIF);
//   "Media Field"    "format" a key of the file property record ("Resolution", "Length (min)").
// `facts` is asked only by the kinds that read the file, so a template of names and counters
// reads nothing but the folder.
using FactsOf = std::function<FileFacts&()>;
std::optional<std::string> field_value(const config::Json& rule, const FactsOf& facts,
                                       const FieldContext& context, std::string& refused);

// The text of the EXIF tag `key_name` (any letter case), an Exif-directory tag winning over IFD0's.
std::optional<std::string> metadata_value(const std::vector<media::ExifEntry>& entries,
                                          const std::string& key_name);

// The kinds a field record may name, in the order the page offers them.
const std::vector<std::string>& field_kinds();
// The words of a "Tag" field.
const std::vector<std::string>& tag_names();

// A counter member ("start", "step", "padding") as a whole number: a JSON number or its digits;
// absent when it is something else.
std::optional<std::int64_t> counter_member(const config::Json& rule, const char* key, std::int64_t fallback);

} // namespace tessaly::renaming
