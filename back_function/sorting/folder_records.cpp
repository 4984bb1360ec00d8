/*
 * Builds the records of a list of files and, after a sorting run, renews them without reading
 * known media facts again. read_records makes one record per file and reports through its
 * callbacks; records_after_sort keys the earlier records by path, carries those keys through the
 * run's moves, then lists the folder afresh and pairs each path with its old record.
 */
#include "back_function/sorting/folder_records.hpp"

#include <unordered_map>

#include "back_function/common/paths.hpp"

namespace tessaly::sorting {

namespace {

// Paths as a move wrote them ("dest/" + name) and as a listing writes them may differ in their
// separators; the lexically normal form is the same for both.
std::string normal_form(const std::string& path) {
    return common::to_utf8(common::to_path(path).lexically_normal());
}

} // namespace

RecordsRead read_records(const std::vector<std::string>& files, std::stop_token stop,
                         const RecordsProgress& progress, const RecordReader& reader,
                         const RecordsStarting& starting) {
    RecordsRead result;
    result.records.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The stop is looked at only here, so a file already begun is finished and its record
        // kept.
        if (stop.stop_requested()) {
            result.stopped = true;
            break;
        }
        if (starting) starting(i, files.size(), files[i]);
        Record record = reader ? reader(files[i]) : get_file_info(files[i]);
        if (!record.empty()) result.records.push_back(std::move(record));
        if (progress) progress(i + 1, files.size());
    }
    return result;
}

std::vector<Record> records_after_sort(const std::string& folder, const std::vector<Record>& before,
                                       const SortSummary& summary) {
    std::unordered_map<std::string, const Record*> by_place;
    for (const auto& record : before) {
        const auto it = record.find("Path");
        if (it != record.end() && it->is_string()) by_place[normal_form(it->get<std::string>())] = &record;
    }
    // Moves are followed in order, so a file taken from a to b and then to c ends under c. The old
    // key is erased first; the other way round, a move between two spellings of one place would
    // lose the record.
    for (const auto& [from, to] : summary.moves) {
        const auto it = by_place.find(normal_form(from));
        if (it == by_place.end()) continue;
        const Record* record = it->second;
        by_place.erase(it);
        by_place[normal_form(to)] = record;
    }
    std::vector<Record> after;
    for (const auto& path : open_folder(folder).value_or(std::vector<std::string>{})) {
        const auto known = by_place.find(normal_form(path));
        if (known == by_place.end()) {
            Record record = get_file_info(path);
            if (!record.empty()) after.push_back(std::move(record));
            continue;
        }
        Record record = Record::object();
        try {
            record = basic_file_info(path);
        } catch (...) {
            record = Record::object();
        }
        if (record.empty()) continue; // gone since the listing
        // Only keys the fresh record lacks are copied, so an old path never replaces the new one.
        for (const auto& [key, value] : known->second->items())
            if (!record.contains(key)) record[key] = value;
        after.push_back(std::move(record));
    }
    return after;
}

} // namespace tessaly::sorting
