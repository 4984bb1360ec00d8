#include "fuzz/targets.hpp"

namespace tessaly::fuzz {

Target target_named(std::string_view name) {
    if (name == "usn_read_buffer") return usn_read_buffer;
    if (name == "fanotify_events") return fanotify_events;
    if (name == "json_files") return json_files;
    if (name == "file_info") return file_info;
    return nullptr;
}

} // namespace tessaly::fuzz
