/*
 * Narrows the platform's partition list to the volumes on which a journal was actually found. Each
 * partition must pass two gates, the capability flag and then a probe, and failing either one
 * drops that volume without ending the search. The reasons go only to the debug console, so the
 * caller sees just a shorter or empty list.
 */
#include "back_function/journal/discovery.hpp"

#include "back_function/common/console.hpp"

namespace tessaly::journal {

namespace {
void debug_line(bool debug, const std::string& text) {
    if (debug) common::print_line(text);
}
} // namespace

std::string reader_thread_name(const std::string& drive) {
    std::string name = drive;
    while (name.size() > 1 && (name.back() == ':' || name.back() == '\\'))
        name.pop_back();
    // The loop stops at one character, so a lone ":" or "\" is still left and is cleared here.
    // "C:\" leaves the loop as "C", while "\" ends as plain "Drive-".
    if (name.size() == 1 && (name[0] == ':' || name[0] == '\\')) name.clear();
    return "Drive-" + name;
}

std::vector<platform::Partition> discover_volumes(platform::JournalSystem& system, bool debug_mode) {
    const auto list = system.list_partitions();
    if (!list.partitions) {
        debug_line(debug_mode, "Не вдалося отримати список дисків: " + list.error);
        return {};
    }
    std::vector<platform::Partition> drives;
    for (const auto& partition : *list.partitions) {
        std::string drive = partition.device;
        while (drive.size() > 1 && drive.back() == '\\')
            drive.pop_back();
        if (!partition.journal_capable) {
            debug_line(debug_mode, "Диск " + drive + " не NTFS, пропуск.");
            continue;
        }
        const auto probe = system.probe(drive);
        switch (probe.result) {
        case platform::JournalProbe::Result::Found:
            debug_line(debug_mode, "USN Journal знайдено на " + drive + ".");
            // Passes on the trimmed text that was probed, not partition.device, so later users
            // name the volume the same way.
            drives.push_back(platform::Partition{drive, partition.fs_type, true});
            break;
        case platform::JournalProbe::Result::NotFound:
            debug_line(debug_mode, "USN Journal НЕ знайдено на " + drive + ".");
            break;
        case platform::JournalProbe::Result::Error:
            debug_line(debug_mode, "Сталася помилка під час перевірки " + drive + ": " + probe.error);
            break;
        }
    }
    if (drives.empty())
        debug_line(debug_mode, "На жодному NTFS диску не знайдено USN Journal. Моніторинг неможливий.");
    return drives;
}

} // namespace tessaly::journal
