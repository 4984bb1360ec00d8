/*
 * Saves a whole JSON value through SettingsFile and turns the outcome into a console line and a
 * bool.
 */
#include "back_function/config/front_config.hpp"

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::front {

bool writing_profs(const config::Json& dict_of_data, bool debug, std::optional<std::string> path,
                   std::optional<std::string>* kept_aside) {
    const std::string file = path ? *path : common::resource_path("json_file.json");
    const auto saved = config::SettingsFile(file).save(dict_of_data, 4);
    // Handed over before the result is checked, because the old file may already have been set
    // aside when the write itself fails.
    if (kept_aside) *kept_aside = saved.kept_aside;
    if (!saved) {
        common::print_line("Помилка при спробі запису файлу " + file + ": " + saved.error.message());
        return false;
    }
    if (debug) common::print_line("Успішний перезапис файлу: " + file);
    return true;
}

} // namespace tessaly::front
