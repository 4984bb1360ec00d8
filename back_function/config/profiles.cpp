/*
 * Reads and writes whole settings files as JSON through SettingsFile. Reading falls back to an
 * empty object when the file is missing, damaged or without a value, so callers always get a value
 * to work with. The debug flag decides whether these functions print the outcome themselves.
 */
#include "back_function/config/profiles.hpp"

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::config {
namespace fs = std::filesystem;

Json reading_profs(bool debug, std::optional<std::string> path) {
    return reading_profs(debug, std::move(path), SettingsFile::Shape{});
}

Json reading_profs(bool debug, std::optional<std::string> path, SettingsFile::Shape shape) {
    const std::string file = path ? *path : common::resource_path("json_file.json");
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // present and goes on to SettingsFile. If the status cannot be read, the path is treated as
    // missing.
    if (!fs::exists(fs::symlink_status(common::to_path(file), ec))) {
        if (debug) common::print_line("Під час зчитування не виявилося такого шляху: {}");
        return Json::object();
    }
    // With debug on, the failure line below says it all; without, the file's own report does.
    SettingsFile settings(file, debug ? SettingsFile::Reporter([](const std::string&) {}) : nullptr,
                          std::move(shape));
    std::optional<Json> value = settings.read();
    // A file whose only trouble is its shape is not dropped here: whatever value read() gave is
    // passed on below.
    if (settings.damaged() && !settings.wrong_shape()) {
        if (debug)
            common::print_line("Під час зчитування виникла помилка: " + settings.error() +
                               " Тому словник порожній: {}");
        return Json::object();
    }
    if (!value) {
        if (debug) common::print_line("Під час зчитування файл виявився порожнім: {}");
        return Json::object();
    }
    if (debug) common::print_line("Успішне зчитування:\n" + value->dump());
    // The move takes the value out of the optional; returning *value alone would copy it.
    return std::move(*value);
}

bool writing_profs(const std::string& json_name, const Json& data, bool debug) {
    const auto saved = SettingsFile(json_name).save(data, 1);
    if (!saved) {
        // Without debug nothing is printed here, and the caller learns of the failure from the
        // false result.
        if (debug) common::print_line("Виникла помилка: " + saved.error.message());
        return false;
    }
    if (debug) common::print_line("Дані успішно записано до " + json_name);
    return true;
}

} // namespace tessaly::config
