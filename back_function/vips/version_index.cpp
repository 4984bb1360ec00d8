/*
 * Keeps a map of copy path to recorded digest and file status, loaded from a JSON file and written
 * back on request. Changes stay in memory, with a note of each path put or forgotten, until save()
 * applies just those to a fresh reading of the file. One mutex, shared by all VersionIndex objects
 * of the process, covers each load and each merge with its write.
 */
#include "back_function/vips/version_index.hpp"

#include "back_function/common/paths.hpp"
#include "back_function/common/text_file.hpp"
#include "back_function/config/json_text.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_io.hpp"

namespace tessaly::vips {
namespace fs = std::filesystem;
using config::Json;

namespace {

// One lock for every index of this process: the loop and a page's worker may save at once.
std::mutex& index_file_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, IndexEntry> read_index(const fs::path& file) {
    std::map<std::string, IndexEntry> entries;
    const auto read = platform::read_regular_file(file, 256u << 20);
    if (read.error) return entries;
    Json root;
    try {
        root = config::parse_json_text(read.bytes);
    } catch (const std::exception&) {
        return entries;
    }
    if (!root.is_object()) return entries;
    for (const auto& [path, value] : root.items()) {
        if (!value.is_object()) continue;
        IndexEntry e;
        e.digest = value.value("sha256", std::string());
        e.size = value.value("size", std::uint64_t{0});
        e.modified_ns = value.value("modified_ns", std::int64_t{0});
        e.inode = value.value("inode", std::uint64_t{0});
        e.cause = value.value("cause", std::string());
        e.damaged = value.value("damaged", false);
        // A SHA-256 digest is 64 hexadecimal characters; an entry with any other length gives a
        // verify nothing to compare and counts as unknown.
        if (e.digest.size() == 64) entries.emplace(path, std::move(e));
    }
    return entries;
}

} // namespace

fs::path index_beside(const std::string& hash_store) {
    return common::to_path(hash_store).parent_path() / VERSION_INDEX;
}

std::optional<IndexEntry> status_of(const fs::path& version) {
    const auto identity = platform::read_file_identity(version);
    if (!identity || identity->directory) return std::nullopt;
    IndexEntry e;
    e.size = identity->size;
    e.modified_ns = identity->modified_ns;
    e.inode = identity->inode;
    return e;
}

VersionIndex::VersionIndex(fs::path file) : file_(std::move(file)) {
    std::lock_guard lock(index_file_mutex());
    entries_ = read_index(file_);
}

const IndexEntry* VersionIndex::find(const std::string& version) const {
    const auto it = entries_.find(version);
    return it == entries_.end() ? nullptr : &it->second;
}

const IndexEntry* VersionIndex::current(const std::string& version, const IndexEntry& now) const {
    const IndexEntry* e = find(version);
    if (!e || e->size != now.size || e->modified_ns != now.modified_ns || e->inode != now.inode)
        return nullptr;
    return e;
}

void VersionIndex::put(const std::string& version, IndexEntry entry) {
    entries_[version] = std::move(entry);
    changed_[version] = true;
}

void VersionIndex::forget(const std::string& version) {
    entries_.erase(version);
    // The last call for a path decides: put() then forget() leaves false, so save() removes the
    // path from the file as well.
    changed_[version] = false;
}

bool VersionIndex::save(std::string* error) {
    if (changed_.empty()) return true;
    std::lock_guard lock(index_file_mutex());
    // Read again under the lock to pick up what others saved since construction. If the file holds
    // A and B while this index forgot A and put C, the result is B and C.
    auto merged = read_index(file_);
    for (const auto& [path, put] : changed_) {
        if (!put) {
            merged.erase(path);
            continue;
        }
        if (const auto it = entries_.find(path); it != entries_.end()) merged[path] = it->second;
    }
    Json root = Json::object();
    for (const auto& [path, e] : merged) {
        Json value = {
            {"sha256", e.digest}, {"size", e.size}, {"modified_ns", e.modified_ns}, {"inode", e.inode}};
        if (!e.cause.empty()) value["cause"] = e.cause;
        if (e.damaged) value["damaged"] = true;
        root[path] = std::move(value);
    }
    // After a failed write entries_ and changed_ are untouched, so a later save() can try the same
    // changes again.
    if (const auto ec = platform::write_file_atomically(file_, config::json_text(root, 1))) {
        if (error) *error = "cannot write " + common::to_utf8(file_) + ": " + ec.message();
        return false;
    }
    // Takes over the other writers' entries too. Pointers given out by find() or current() before
    // this do not outlive it.
    entries_ = std::move(merged);
    changed_.clear();
    return true;
}

} // namespace tessaly::vips
