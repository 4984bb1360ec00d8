#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "back_function/sorting/file_info.hpp"
#include "back_function/sorting/sorting_engine.hpp"

namespace tessaly::sorting {

// Told after each file: how many are done and how many there are.
using RecordsProgress = std::function<void(std::size_t done, std::size_t total)>;
// Told before each file is read: its place in the list, how many there are, and its path.
using RecordsStarting = std::function<void(std::size_t index, std::size_t total, const std::string& path)>;
// Makes the record of one file; get_file_info unless a caller (a test) puts another in.
using RecordReader = std::function<Record(const std::string& path)>;

struct RecordsRead {
    std::vector<Record> records; // the non-empty records, in listing order
    bool stopped = false;        // the stop token ended the reading between two files
};

// The records of `files`, in order, files without a record left out. Stops between two files
// when asked, keeping what was read.
RecordsRead read_records(const std::vector<std::string>& files, std::stop_token stop,
                         const RecordsProgress& progress = {}, const RecordReader& reader = {},
                         const RecordsStarting& starting = {});

// The records of the files under `folder` after a sorting run, in listing order: a file that
// kept its place or was moved keeps the media keys of its record in `before` with its basic keys
// read anew at its current path; any other file is read whole.
std::vector<Record> records_after_sort(const std::string& folder, const std::vector<Record>& before,
                                       const SortSummary& summary);

} // namespace tessaly::sorting
