/*
 * Saves a JSON value to one settings file and turns the outcome into console lines, an optional
 * message box and a bool.
 */
#include "main/front_config.hpp"

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "main/settings_notice.hpp"

namespace tessaly::front {

bool writing_profs(const config::Json& dict_of_data, bool debug, std::optional<std::string> path,
                   QWidget* parent) {
    const std::string file = path ? *path : common::resource_path("json_file.json");
    const config::SettingsFile settings(file);
    const auto saved = config::SettingsFile(file).save(dict_of_data, 4);
    // Comes before the failure check, so a file kept aside is told of even when the save then
    // reports an error.
    if (parent) tell_if_kept_aside(parent, settings, saved);
    if (!saved) {
        common::print_line("Помилка при спробі запису файлу " + file + ": " + saved.error.message());
        return false;
    }
    if (debug) common::print_line("Успішний перезапис файлу: " + file);
    return true;
}

} // namespace tessaly::front
