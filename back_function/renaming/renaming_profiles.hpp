#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "back_function/config/json_text.hpp"

namespace tessaly::renaming {

inline constexpr const char* RENAMING_CONFIG_FILE = "renaming_config.json";

// Where the renaming profiles live: the resource folder when the program may write there,
// else the working directory (a read-only install folder would lose every save).
std::filesystem::path renaming_config_path();

// A legacy date format in braces ("{year}{month}{day}_{hour}{minute}") in strftime terms
// ("%Y%m%d_%H%M"). A format without any of the brace words is returned unchanged.
std::string translate_braces_date_format(std::string_view format);

// The field records of a legacy "naming_template": capital-letter tokens become Original Name,
// Date or Metadata Key fields, the text between them Text fields. Each record carries the
// panel's "title" and the five field keys; every if-absent value is "Skip".
config::Json legacy_field_records(std::string_view naming_template, const config::Json& parameters);

// The records a profile's panels are built from: its "field_config" with the panels' defaults
// filled in, or, when that is absent or empty, its legacy naming template.
config::Json profile_field_records(const config::Json& profile);

} // namespace tessaly::renaming
