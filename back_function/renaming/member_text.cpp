/*
 * Gives a JSON member as text, taking strings out bare because dump would put quotes around them.
 */
#include "back_function/renaming/member_text.hpp"

namespace tessaly::renaming {

std::string member_text(const config::Json& record, const char* key, std::string fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

} // namespace tessaly::renaming
