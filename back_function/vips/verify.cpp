/*
 * Hashes each listed copy again and compares the result with its index entry, then drops entries
 * whose copy is gone and saves the index. The listing supplies the paths and the index supplies
 * the expected digests, so both must use the same path text as key. A requested stop ends the
 * reading only: the clean-up and the save still run, which keeps what was found until then.
 */
#include "back_function/vips/verify.hpp"

#include <filesystem>

#include "back_function/common/paths.hpp"
#include "back_function/vips/sha256.hpp"
#include "back_function/vips/version_index.hpp"
#include "back_function/vips/versions.hpp"

namespace tessaly::vips {

VerifyReport verify_versions(const std::vector<std::pair<std::string, config::Json>>& files,
                             const VerifyOptions& options) {
    VerifyReport report;
    VersionIndex index(index_beside(options.hash_store));
    std::vector<std::pair<std::string, Version>> all;
    // The listing must not read unknown copies: it would record their digests first, and the loop
    // below would read them again and count them as already known.
    for (auto& list : list_all_versions(files, index, ListOptions{.read_unknown = false, .stop = {}}))
        for (auto& v : list.versions)
            all.emplace_back(list.file, std::move(v));
    std::size_t looked_at = 0;
    for (const auto& [file, v] : all) {
        if (options.stop.stop_requested()) {
            report.stopped = true;
            break;
        }
        const IndexEntry* known = index.find(v.path);
        std::string problem;
        std::optional<std::string> digest;
        try {
            digest = sha256_file(common::to_path(v.path), options.stop);
            if (!digest) {
                report.stopped = true;
                break;
            }
        } catch (const std::exception& e) {
            problem = std::string("cannot be read: ") + e.what();
        }
        if (digest) {
            ++report.checked;
            report.bytes += v.size;
            if (!known) {
                // Made before digests were recorded: what it holds now is what later verifies check.
                if (auto entry = status_of(common::to_path(v.path))) {
                    entry->digest = *digest;
                    entry->cause = v.cause;
                    index.put(v.path, std::move(*entry));
                }
                ++report.unrecorded;
            } else if (*digest != known->digest) {
                problem = "no longer matches the digest recorded when it was made";
            }
        }
        if (!problem.empty()) {
            // Worked out before put() below, which overwrites the entry that `known` points to and
            // sets its damaged flag.
            const bool first = !known || !known->damaged;
            report.findings.push_back({file, v.path, problem, first});
            if (first) report.history_events[file].push_back("Backup damaged: '" + v.path + "' " + problem);
            if (known) {
                IndexEntry marked = *known;
                marked.damaged = true;
                index.put(v.path, std::move(marked));
            }
        }
        if (options.progress) options.progress(++looked_at, all.size());
    }
    // Copies gone since they were recorded (pruned, removed by hand) leave the index.
    std::vector<std::string> gone;
    // Paths are collected first because forget() erases from the map being walked. A path whose
    // check fails with an error keeps its entry; only a clear "does not exist" removes it.
    for (const auto& [path, entry] : index.entries()) {
        std::error_code ec;
        if (!std::filesystem::exists(common::to_path(path), ec) && !ec) gone.push_back(path);
    }
    for (const auto& path : gone)
        index.forget(path);
    index.save();
    return report;
}

} // namespace tessaly::vips
