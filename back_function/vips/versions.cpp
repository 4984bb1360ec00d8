/*
 * Finds the backup copies of a file by their names and describes each with its time, size, digest
 * and cause. A folder is read into a list of names, list_in keeps those that parse as copies of
 * the file, and the index supplies the digest or receives a newly read one. The copies are then
 * sorted, and only after that are hard links told apart, since the earliest of a group counts as
 * the stored one. Time stamps and the local clock are turned into the same kind of wall seconds,
 * so their difference needs no time zone.
 */
#include "back_function/vips/versions.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <filesystem>
#include <set>

#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/vips/monitor.hpp"
#include "back_function/vips/sha256.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::vips {
namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The history entry that made a copy names it: "... Створено копію: '{copy}'".
std::set<std::string> copies_named_in(const config::Json& record) {
    std::set<std::string> named;
    if (!record.is_object()) return named;
    const auto history = record.find("history");
    if (history == record.end() || !history->is_array()) return named;
    constexpr std::string_view marker = "Створено копію: '";
    for (const auto& entry : *history) {
        if (!entry.is_string()) continue;
        const std::string_view text = entry.get_ref<const std::string&>();
        const auto at = text.find(marker);
        if (at == std::string_view::npos) continue;
        const auto start = at + marker.size();
        // The last quote ends the name, so a path with an apostrophe in it stays whole. Without a
        // closing quote, rfind gives the marker's own quote just before `start`, and the entry is
        // skipped.
        const auto end = text.rfind('\'');
        if (end != std::string_view::npos && end > start) named.emplace(text.substr(start, end - start));
    }
    return named;
}

} // namespace

namespace {

// The name test with the file's split done once, for a folder of many copies.
std::optional<VersionName> parse_with(std::string_view prefix, std::string_view ext,
                                      std::string_view version_name) {
    // The length test comes first: it keeps prefix and extension from overlapping and the
    // subtraction below from wrapping. With prefix "report_" and extension ".txt", the name
    // "report_20250131_235959_2.txt" leaves "20250131_235959_2", which gives the stamp and counter
    // 2.
    if (version_name.size() < prefix.size() + 15 + ext.size() || !version_name.starts_with(prefix) ||
        !version_name.ends_with(ext))
        return std::nullopt;
    const std::string_view middle =
        version_name.substr(prefix.size(), version_name.size() - prefix.size() - ext.size());
    const std::string_view stamp = middle.substr(0, 15);
    if (!all_digits(stamp.substr(0, 8)) || stamp[8] != '_' || !all_digits(stamp.substr(9, 6)))
        return std::nullopt;
    VersionName name{std::string(stamp), 0};
    if (middle.size() > 15) {
        const std::string_view counter = middle.substr(15);
        // An underscore and one to six digits, which fit an int for std::stoi. A leading zero is
        // refused, so "_2" is accepted but "_02" and "_0" are not; 0 stands for a name without a
        // counter.
        if (counter.size() < 2 || counter.size() > 7 || counter[0] != '_' || !all_digits(counter.substr(1)) ||
            counter[1] == '0')
            return std::nullopt;
        name.counter = std::stoi(std::string(counter.substr(1)));
    }
    // Digits in the right places may still be no date, such as 20250230_120000. list_in
    // dereferences wall_seconds() of a parsed name without a test and relies on this line.
    if (!wall_seconds(name.timestamp)) return std::nullopt;
    return name;
}

} // namespace

std::optional<VersionName> parse_version_name(std::string_view file_name, std::string_view version_name) {
    const auto [base, ext] = common::split_name(file_name);
    return parse_with(base + "_", ext, version_name);
}

// Days since 1970 times 86,400 plus the time of day: "19700102_010203" gives 86,400 + 3,600 + 120
// + 3 = 90,123.
std::optional<std::int64_t> wall_seconds(std::string_view t) {
    if (t.size() != 15 || t[8] != '_' || !all_digits(t.substr(0, 8)) || !all_digits(t.substr(9)))
        return std::nullopt;
    const auto num = [&](std::size_t at, std::size_t n) { return std::stoi(std::string(t.substr(at, n))); };
    const int y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2), s = num(13, 2);
    // Second 60 is let through for a leap second and counts as the first second of the next
    // minute. The days of the particular month are left to day.ok() below.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(mo)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    if (!day.ok()) return std::nullopt;
    return std::chrono::sys_days(day).time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s;
}

// Builds the number from the local date and time just as wall_seconds() does from a stamp. On a
// clock two hours ahead of UTC the result is 7,200 more than the system clock's seconds. If the
// local calendar gives nothing, the UTC seconds stand in.
std::int64_t wall_now() {
    const auto now =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
    const auto c = platform::local_calendar(now);
    if (!c) return now;
    const std::chrono::year_month_day day{std::chrono::year{c->year},
                                          std::chrono::month{static_cast<unsigned>(c->month)},
                                          std::chrono::day{static_cast<unsigned>(c->day)}};
    return std::chrono::sys_days(day).time_since_epoch().count() * 86400LL + c->hour * 3600 + c->minute * 60 +
           c->second;
}

std::string cause_text(std::string_view cause) {
    if (cause == "first") return "first check";
    if (cause == "changed") return "content changed";
    if (cause == "before restore") return "kept before a restore";
    if (cause == "history") return "content changed (history)";
    return "found in the backup folder";
}

namespace {

// The names in a backup folder, read once for every file that keeps its copies there.
struct FolderNames {
    std::vector<std::pair<std::string, fs::path>> names; // name as text, full path
    std::string error;
};

FolderNames read_folder(const std::string& folder) {
    FolderNames out;
    std::error_code ec;
    fs::directory_iterator it(common::to_path(folder), ec);
    if (ec) {
        // A backup folder that does not exist yet simply holds no copies; other failures to open
        // it are reported in the list.
        if (ec != std::errc::no_such_file_or_directory)
            out.error = "cannot list " + folder + ": " + ec.message();
        return out;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        out.names.emplace_back(common::to_utf8(it->path().filename()), it->path());
    }
    return out;
}

VersionList list_in(const std::string& file, const config::Json& record, const FolderNames& folder,
                    VersionIndex& index, const ListOptions& options) {
    VersionList list;
    list.file = file;
    list.folder = record_text(record, "destination");
    list.error = folder.error;
    const std::string file_name = common::to_utf8(common::to_path(file).filename());
    const auto named = copies_named_in(record);
    const auto [base, ext] = common::split_name(file_name);
    const std::string prefix = base + "_";
    for (const auto& [name, path] : folder.names) {
        // Most names of a shared backup folder are other files' copies: the cheap test first.
        if (!name.starts_with(prefix)) continue;
        const auto version_name = parse_with(prefix, ext, name);
        if (!version_name) continue;
        // Leaves out a directory that happens to bear a copy's name, and supplies the size and
        // inode used below.
        const auto now = status_of(path);
        if (!now) continue;
        Version v;
        v.path = common::to_utf8(path);
        v.name = *version_name;
        v.wall = *wall_seconds(version_name->timestamp);
        v.size = now->size;
        v.inode = now->inode;
        // A copy changed since it was recorded keeps the digest it was made with, so that a
        // restore or a verify compares its content with that, never with the damage.
        if (const IndexEntry* known = index.find(v.path)) {
            v.digest = known->digest;
            v.cause = known->cause;
            v.damaged = known->damaged;
        } else if (options.read_unknown && !options.stop.stop_requested()) {
            try {
                // A stop during the read gives no digest; the copy is still listed, but nothing is
                // recorded for it.
                if (const auto digest = sha256_file(path, options.stop)) {
                    v.digest = *digest;
                    // The status was taken before the content was read, so a copy whose size or
                    // time changes meanwhile will not pass for current against this entry.
                    IndexEntry e = *now;
                    e.digest = v.digest;
                    e.cause = named.contains(v.path) ? "history" : "found";
                    v.cause = e.cause;
                    index.put(v.path, std::move(e));
                }
            } catch (const std::exception&) {
                // Unreadable: listed without a digest; a verify tells why.
            }
        }
        // Covers copies that were not read and entries recorded without a cause.
        if (v.cause.empty()) v.cause = named.contains(v.path) ? "history" : "found";
        list.logical_bytes += v.size;
        list.versions.push_back(std::move(v));
    }
    // Stamps have a fixed width, so text order is time order. Counters compare as numbers: the
    // plain name comes first, then _2 before _10.
    std::sort(list.versions.begin(), list.versions.end(), [](const Version& a, const Version& b) {
        return a.name.timestamp != b.name.timestamp ? a.name.timestamp < b.name.timestamp
                                                    : a.name.counter < b.name.counter;
    });
    std::set<std::uint64_t> inodes;
    for (auto& v : list.versions) {
        // Three versions of 100 bytes, two of them sharing an inode, give 300 logical and 200
        // stored bytes; the later of the two is marked shared.
        if (!inodes.insert(v.inode).second)
            v.shared = true;
        else
            list.stored_bytes += v.size;
    }
    return list;
}

} // namespace

// A record without a destination gives an empty list with no error, as nothing has been set up to
// look in.
VersionList list_versions(const std::string& file, const config::Json& record, VersionIndex& index,
                          const ListOptions& options) {
    const std::string folder = record_text(record, "destination");
    if (folder.empty()) {
        VersionList list;
        list.file = file;
        return list;
    }
    return list_in(file, record, read_folder(folder), index, options);
}

std::vector<VersionList> list_all_versions(const std::vector<std::pair<std::string, config::Json>>& files,
                                           VersionIndex& index, const ListOptions& options) {
    std::map<std::string, FolderNames> folders;
    std::vector<VersionList> lists;
    lists.reserve(files.size());
    for (const auto& [file, record] : files) {
        const std::string folder = record_text(record, "destination");
        if (folder.empty()) {
            lists.emplace_back().file = file;
            continue;
        }
        auto it = folders.find(folder);
        // The destination text is the key, and a folder that could not be listed is kept as well,
        // so its error reaches every file that uses it without another attempt.
        if (it == folders.end()) it = folders.emplace(folder, read_folder(folder)).first;
        lists.push_back(list_in(file, record, it->second, index, options));
    }
    return lists;
}

config::Json version_json(const Version& v) {
    config::Json j = config::Json::object();
    j["version"] = v.name.label();
    j["path"] = v.path;
    j["size"] = v.size;
    // An unread copy shows null instead of an empty text, so a reader of the JSON can tell that no
    // digest is known.
    j["sha256"] = v.digest.empty() ? config::Json(nullptr) : config::Json(v.digest);
    j["cause"] = cause_text(v.cause);
    j["stored_once_with_earlier"] = v.shared;
    j["damaged"] = v.damaged;
    return j;
}

} // namespace tessaly::vips
