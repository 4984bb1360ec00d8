#include "back_function/renaming/renaming_profiles.hpp"

#include <array>
#include <fstream>
#include <random>
#include <utility>

#include "back_function/common/paths.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using config::Json;

namespace {

std::string text_of(const Json& record, const char* key, std::string fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

bool folder_is_writable(const fs::path& folder) {
    std::random_device rd;
    const fs::path probe = folder / (".tessaly-write-probe-" + std::to_string(rd()));
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out) return false;
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return true;
}

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || c == '_';
}

Json field_record(std::string title, std::string display_text, std::string data_type, std::string format,
                  std::string separator, std::string if_absent) {
    Json r = Json::object();
    r["title"] = std::move(title);
    r["display_text"] = std::move(display_text);
    r["data_type"] = std::move(data_type);
    r["format"] = std::move(format);
    r["separator"] = std::move(separator);
    r["if_absent"] = std::move(if_absent);
    return r;
}

} // namespace

fs::path renaming_config_path() {
    const fs::path resources = common::resource_folder();
    std::error_code ec;
    if (!resources.empty() && fs::is_directory(resources, ec) && folder_is_writable(resources))
        return resources / RENAMING_CONFIG_FILE;
    return fs::current_path(ec) / RENAMING_CONFIG_FILE;
}

std::string translate_braces_date_format(std::string_view format) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> words{{
        {"{year}", "%Y"},
        {"{month}", "%m"},
        {"{day}", "%d"},
        {"{hour}", "%H"},
        {"{minute}", "%M"},
        {"{second}", "%S"},
    }};
    bool braces = false;
    for (const auto& [word, directive] : words)
        braces = braces || format.find(word) != std::string_view::npos;
    if (!braces) return std::string(format);
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        bool replaced = false;
        for (const auto& [word, directive] : words) {
            if (format.substr(i, word.size()) == word) {
                out += directive;
                i += word.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        // A literal percent sign of the old format must stay literal in strftime terms.
        if (format[i] == '%') out += '%';
        out += format[i++];
    }
    return out;
}

Json legacy_field_records(std::string_view naming_template, const Json& parameters) {
    const std::string separator = text_of(parameters, "separator", "_");
    const std::string datetime_format =
        translate_braces_date_format(text_of(parameters, "DATETIME", "{year}{month}{day}_{hour}{minute}"));
    const std::string timestamp_format = text_of(parameters, "TIMESTAMP", "ms");

    Json records = Json::array();
    int counter = 1;
    const auto add_text = [&](std::string_view text) {
        if (text.empty()) return;
        records.push_back(field_record("Field " + std::to_string(counter) + " (Text)", std::string(text),
                                       "Text", "", "", "Skip"));
        ++counter;
    };
    std::size_t static_start = 0;
    for (std::size_t i = 0; i < naming_template.size();) {
        if (!is_token_char(naming_template[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < naming_template.size() && is_token_char(naming_template[end]))
            ++end;
        add_text(naming_template.substr(static_start, i - static_start));
        const std::string token(naming_template.substr(i, end - i));
        std::string type, format, sep = separator;
        if (token == "ORIGINAL_NAME") {
            type = "Original Name", sep.clear();
        } else if (token == "DATETIME") {
            type = "Date", format = datetime_format;
        } else if (token == "TIMESTAMP") {
            type = "Timestamp", format = timestamp_format;
        } else {
            type = "Metadata Key", format = token;
        }
        records.push_back(field_record("Field " + std::to_string(counter) + " (" + type + ")", token, type,
                                       format, sep, "Skip"));
        ++counter;
        i = static_start = end;
    }
    add_text(naming_template.substr(static_start));
    return records;
}

Json profile_field_records(const Json& profile) {
    if (profile.is_object()) {
        const auto it = profile.find("field_config");
        if (it != profile.end() && it->is_array() && !it->empty()) {
            Json records = Json::array();
            for (const auto& f : *it)
                records.push_back(field_record(text_of(f, "title", "Field"), text_of(f, "display_text", ""),
                                               text_of(f, "data_type", "Text"), text_of(f, "format", ""),
                                               text_of(f, "separator", "_"),
                                               text_of(f, "if_absent", "Skip File")));
            return records;
        }
    }
    const auto params = profile.is_object() ? profile.value("parameters", Json::object()) : Json::object();
    return legacy_field_records(text_of(profile, "naming_template", "ORIGINAL_NAME"), params);
}

} // namespace tessaly::renaming
