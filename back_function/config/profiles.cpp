#include "back_function/config/profiles.hpp"

#include <fstream>
#include <sstream>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"

namespace tessaly::config {
namespace fs = std::filesystem;

Json reading_profs(bool debug, std::optional<std::string> path) {
    const std::string file = path ? *path : common::resource_path("json_file.json");
    try {
        const fs::path p = common::to_path(file);
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            if (debug) common::print_line("Під час зчитування не виявилося такого шляху: {}");
            return Json::object();
        }
        if (fs::is_directory(p, ec)) throw std::runtime_error("[Errno 21] Is a directory: '" + file + "'");
        std::ifstream in(p, std::ios::binary);
        if (!in) throw std::runtime_error("[Errno 13] Permission denied: '" + file + "'");
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        if (text.empty()) {
            if (debug) common::print_line("Під час зчитування файл виявився порожнім: {}");
            return Json::object();
        }
        Json value = parse_json_text(text);
        if (debug) common::print_line("Успішне зчитування:\n" + value.dump());
        return value;
    } catch (const std::exception& e) {
        if (debug)
            common::print_line(std::string("Під час зчитування виникла помилка: ") + e.what() +
                               " Тому словник порожній: {}");
        return Json::object();
    }
}

bool writing_profs(const std::string& json_name, const Json& data, bool debug) {
    const auto ec = write_json_file(common::to_path(json_name), data, 1);
    if (ec) {
        if (debug) common::print_line("Виникла помилка: " + ec.message());
        return false;
    }
    if (debug) common::print_line("Дані успішно записано до " + json_name);
    return true;
}

} // namespace tessaly::config
