#include "back_function/config/front_config.hpp"

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"

namespace tessaly::front {

bool writing_profs(const config::Json& dict_of_data, bool debug, std::optional<std::string> path) {
    const std::string file = path ? *path : common::resource_path("json_file.json");
    const auto ec = config::write_json_file(common::to_path(file), dict_of_data, 4);
    if (ec) {
        common::print_line("Помилка при спробі запису файлу " + file + ": " + ec.message());
        return false;
    }
    if (debug) common::print_line("Успішний перезапис файлу: " + file);
    return true;
}

} // namespace tessaly::front
