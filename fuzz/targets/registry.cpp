/*
 * Turns a target's name into its function by exact comparison, so the name fixed at build time
 * selects what each fuzz input runs through.
 */
#include "fuzz/targets.hpp"

namespace tessaly::fuzz {

Target target_named(std::string_view name) {
    if (name == "usn_read_buffer") return usn_read_buffer;
    if (name == "fanotify_events") return fanotify_events;
    if (name == "json_files") return json_files;
    if (name == "file_info") return file_info;
    if (name == "journal_service_frames") return journal_service_frames;
    if (name == "journal_client_frames") return journal_client_frames;
    if (name == "heif_items") return heif_items;
    return nullptr;
}

} // namespace tessaly::fuzz
