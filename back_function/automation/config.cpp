#include "back_function/automation/config.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "back_function/automation/log.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"

namespace tessaly::automation {
namespace fs = std::filesystem;

namespace {

std::mutex g_path_mutex;
std::string g_config_path = DEFAULT_CONFIG_FILE;

// The byte offset of the first malformed UTF-8 sequence, or npos.
std::size_t invalid_utf8_at(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 1, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2, c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3, c = b & 0x07;
        } else {
            return i;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return i;
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return i;
            c = (c << 6) | (cb & 0x3F);
        }
        if ((n == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
            (n == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return i;
        i += n + 1;
    }
    return std::string_view::npos;
}

} // namespace

std::string config_path() {
    std::lock_guard lock(g_path_mutex);
    return g_config_path;
}

void set_config_path(std::string path) {
    std::lock_guard lock(g_path_mutex);
    g_config_path = std::move(path);
}

std::optional<Json> load_config_safe(const std::string& path) {
    try {
        const fs::path p = common::to_path(path);
        std::error_code ec;
        const auto status = fs::status(p, ec);
        if (!fs::exists(status)) return std::nullopt;
        if (fs::is_directory(status)) {
            log_error("Error reading config: " + std::make_error_code(std::errc::is_a_directory).message() +
                      ": '" + path + "'");
            return std::nullopt;
        }
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            const int err = errno;
            log_error("Error reading config: " + std::generic_category().message(err ? err : EACCES) + ": '" +
                      path + "'");
            return std::nullopt;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad()) {
            log_error("Error reading config: " + std::make_error_code(std::errc::io_error).message() + ": '" +
                      path + "'");
            return std::nullopt;
        }
        const std::string raw = bytes.str();
        if (const auto at = invalid_utf8_at(raw); at != std::string_view::npos) {
            log_error("Error reading config: the file is not UTF-8 text (invalid byte at position " +
                      std::to_string(at) + ")");
            return std::nullopt;
        }
        const std::string_view text = common::trim_blanks(raw);
        if (text.empty()) return std::nullopt;
        Json value;
        try {
            value = config::parse_json_text(text);
        } catch (const std::exception&) {
            log_warning("JSON is invalid (maybe being written to?). Retrying...");
            return std::nullopt;
        }
        if (value.is_null()) return std::nullopt;
        return value;
    } catch (const std::exception& e) {
        log_error(std::string("Error reading config: ") + e.what());
        return std::nullopt;
    }
}

std::vector<std::string> listed_paths(const Json& config) {
    std::vector<std::string> paths;
    if (!config.is_array()) return paths;
    for (const auto& entry : config)
        if (entry.is_array() && entry.size() >= 2 && entry[0].is_string())
            paths.push_back(entry[0].get<std::string>());
    return paths;
}

const Json* find_folder_record(const Json& config, const std::string& folder) {
    if (!config.is_array()) return nullptr;
    for (const auto& entry : config)
        if (entry.is_array() && entry.size() >= 2 && entry[0].is_string() &&
            entry[0].get_ref<const std::string&>() == folder)
            return &entry[1];
    return nullptr;
}

Json* find_folder_record(Json& config, const std::string& folder) {
    return const_cast<Json*>(find_folder_record(std::as_const(config), folder));
}

bool folder_enabled(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto it = settings.find("enabled");
    return it != settings.end() && it->is_boolean() && it->get<bool>();
}

Json minutes_json(double minutes) {
    if (std::isfinite(minutes) && std::floor(minutes) == minutes && std::fabs(minutes) < 1e15)
        return Json(static_cast<std::int64_t>(minutes));
    return Json(minutes);
}

double frequency_minutes(const Json& settings) {
    if (!settings.is_object()) return 1.0;
    const auto it = settings.find("frequency");
    if (it == settings.end()) return 1.0;
    std::optional<double> minutes;
    if (it->is_number())
        minutes = it->get<double>();
    else if (it->is_string())
        minutes = common::parse_decimal(it->get_ref<const std::string&>());
    // A zero, negative or endless pause would make the worker spin or never pass again.
    if (!minutes || !std::isfinite(*minutes) || *minutes <= 0) return 1.0;
    return *minutes;
}

} // namespace tessaly::automation
