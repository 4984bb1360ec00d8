#include "platform/linux/fanotify_records.hpp"

#include <chrono>
#include <cstring>
#include <vector>

#include <linux/fanotify.h>
#include <unistd.h>

namespace tessaly::platform::linux_journal {

namespace {

// The type goes in front, so the same bytes under two handle types give two different keys.
std::string pack(int handle_type, std::span<const unsigned char> bytes) {
    std::string key(4 + bytes.size(), '\0');
    std::memcpy(key.data(), &handle_type, 4);
    if (!bytes.empty()) std::memcpy(key.data() + 4, bytes.data(), bytes.size());
    return key;
}

// File names to UTF-16LE. A Linux name is bytes: a byte that does not start well-formed UTF-8
// becomes the lone surrogate U+DC00+byte (the surrogate escape), which the parser turns back
// into that byte, so the journal carries the exact name.
void utf8_to_utf16(std::string_view s, std::vector<char16_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = c, least = 0;
        std::size_t n = 1;
        // C0, C1 and F5 to FF start no well-formed sequence and 80 to BF only continue one, so
        // these end with n = 0. Example: C3 A9 gives n = 2 and cp = 3, then (3 << 6) | 0x29 =
        // 0xE9.
        if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F, n = 2, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F, n = 3, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07, n = 4, least = 0x10000;
        } else if (c >= 0x80) {
            n = 0;
        }
        bool ok = n > 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, such as E0 80 80 for 0, and encoded surrogates, which could not
        // be told from the escapes written below.
        if (ok && n > 1 && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // Only one byte is used up and the next is tried afresh: ED A0 80 becomes DCED DCA0
            // DC80.
            out.push_back(static_cast<char16_t>(0xDC00 + c));
            ++i;
            continue;
        }
        // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
}

// present stays false when the record was absent or too short for its handle, and callers test it
// before using the rest.
struct Fid {
    bool present = false;
    int type = 0;
    std::span<const unsigned char> bytes;
    std::string_view name;
};

// Reads one FID-type info record: fsid, then a struct file_handle, then (for the *_NAME kinds) a name.
Fid read_fid(const unsigned char* info, std::size_t len, bool with_name) {
    Fid fid;
    // The header takes 4 bytes and the fsid 8, so the handle's length is at 12, its type at 16 and
    // its bytes start at 20.
    const std::size_t head = sizeof(fanotify_event_info_header) + sizeof(__kernel_fsid_t);
    if (len < head + 8) return fid;
    std::uint32_t handle_bytes;
    std::int32_t handle_type;
    std::memcpy(&handle_bytes, info + head, 4);
    std::memcpy(&handle_type, info + head + 4, 4);
    // The handle's length comes from the record, so it is checked before a view is made from it.
    if (head + 8 + handle_bytes > len) return fid;
    fid.present = true;
    fid.type = handle_type;
    fid.bytes = {info + head + 8, handle_bytes};
    if (with_name) {
        const char* name = reinterpret_cast<const char*>(info + head + 8 + handle_bytes);
        const std::size_t room = len - (head + 8 + handle_bytes);
        // The name ends at its NUL, ahead of any padding; the limit keeps a name without one
        // inside the record.
        fid.name = std::string_view(name, strnlen(name, room));
    }
    return fid;
}

constexpr std::uint32_t FILE_CREATE = 0x100, FILE_DELETE = 0x200, SECURITY_CHANGE = 0x800,
                        RENAME_OLD_NAME = 0x1000, RENAME_NEW_NAME = 0x2000, CLOSE = 0x80000000;
constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10, ATTRIBUTE_ARCHIVE = 0x20;

struct PendingRecord {
    std::uint32_t reason;
    std::uint64_t file_ref;
    std::uint64_t parent_ref;
    std::string_view name;
};

// 60 fixed bytes plus two per UTF-16 unit, rounded up to a multiple of 8: five units need 70 bytes
// and take 72.
std::size_t record_size(std::size_t units) {
    return (60 + 2 * units + 7) / 8 * 8;
}

// length must be record_size(name.size()). The text written is name, the converted form; r.name is
// not read here.
void write_record(std::byte* at, std::size_t length, const PendingRecord& r, std::uint64_t usn,
                  std::uint64_t stamp, std::uint32_t attributes, const std::vector<char16_t>& name) {
    // Zeroes the fields not set below (bytes 44 to 51) and the padding behind the name, so no
    // earlier buffer content is passed on.
    std::memset(at, 0, length);
    const auto put = [at](std::size_t offset, const void* p, std::size_t n) {
        std::memcpy(at + offset, p, n);
    };
    const std::uint32_t record_length = static_cast<std::uint32_t>(length);
    const std::uint16_t major = 2, minor = 0;
    const std::uint16_t name_length = static_cast<std::uint16_t>(2 * name.size()), name_offset = 60;
    put(0, &record_length, 4);
    put(4, &major, 2);
    put(6, &minor, 2);
    put(8, &r.file_ref, 8);
    put(16, &r.parent_ref, 8);
    put(24, &usn, 8);
    put(32, &stamp, 8);
    put(40, &r.reason, 4);
    put(52, &attributes, 4);
    put(56, &name_length, 2);
    put(58, &name_offset, 2);
    if (!name.empty()) put(60, name.data(), 2 * name.size());
}

// The file handles an event's info records name: the file itself, and the folders it is in,
// left or went to.
struct EventFids {
    Fid child, dir, old_dir, new_dir;
};

EventFids read_event_fids(const unsigned char* base, const fanotify_event_metadata& meta) {
    EventFids fids;
    for (std::size_t i = meta.metadata_len; i + sizeof(fanotify_event_info_header) <= meta.event_len;) {
        fanotify_event_info_header hdr;
        std::memcpy(&hdr, base + i, sizeof hdr);
        if (hdr.len < sizeof hdr || i + hdr.len > meta.event_len) break;
        switch (hdr.info_type) {
        case FAN_EVENT_INFO_TYPE_FID:
            fids.child = read_fid(base + i, hdr.len, false);
            break;
        case FAN_EVENT_INFO_TYPE_DFID_NAME:
            fids.dir = read_fid(base + i, hdr.len, true);
            break;
        case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
            fids.old_dir = read_fid(base + i, hdr.len, true);
            break;
        case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
            fids.new_dir = read_fid(base + i, hdr.len, true);
            break;
        default:
            break;
        }
        i += hdr.len;
    }
    return fids;
}

// The records one event becomes, in the journal's order; at most five. Returns their count.
int records_of_event(std::uint64_t mask, const EventFids& fids, std::uint64_t file_ref, HandleTable& handles,
                     PendingRecord (&records)[5]) {
    const auto id_of = [&handles](const Fid& f) { return f.present ? handles.id_for(f.type, f.bytes) : 0; };
    const auto& [child, dir, old_dir, new_dir] = fids;
    int count = 0;
    if ((mask & FAN_CREATE) && dir.present)
        records[count++] = {FILE_CREATE | CLOSE, file_ref, id_of(dir), dir.name};
    if ((mask & FAN_RENAME) && old_dir.present && new_dir.present) {
        records[count++] = {RENAME_OLD_NAME, file_ref, id_of(old_dir), old_dir.name};
        records[count++] = {RENAME_NEW_NAME, file_ref, id_of(new_dir), new_dir.name};
    }
    if ((mask & FAN_DELETE) && dir.present)
        records[count++] = {FILE_DELETE | CLOSE, file_ref, id_of(dir), dir.name};
    // A folder's mode, owner or ACL may have changed: whoever judges who may list it must
    // look again. A file's attributes decide nothing of the kind. The kernel names the
    // folder itself, with the name ".".
    if ((mask & FAN_ATTRIB) && (mask & FAN_ONDIR) && dir.present) {
        const std::uint64_t folder = dir.name == "." ? id_of(dir) : file_ref;
        records[count++] = {SECURITY_CHANGE | CLOSE, folder, folder, {}};
    }
    return count;
}

} // namespace

// With a limit of 2, A and B get 1 and 2, and C starts a new generation as 3. Asking for A again
// gives 1 and carries it over. D then pushes B out, and a later B gets the new number 5.
std::uint64_t HandleTable::id_for(int handle_type, std::span<const unsigned char> bytes) {
    std::string key = pack(handle_type, bytes);
    if (auto it = current_.ids.find(key); it != current_.ids.end()) return it->second;
    std::uint64_t id;
    if (auto it = previous_.ids.find(key); it != previous_.ids.end()) {
        id = it->second; // still in use: carry it into the newer generation under the same number
    } else {
        id = next_++;
    }
    // The id was copied out above because this step drops the generation it may have come from.
    if (current_.ids.size() >= limit_) {
        previous_ = std::move(current_);
        current_ = Generation{};
    }
    current_.keys.emplace(id, key);
    current_.ids.emplace(std::move(key), id);
    return id;
}

// A lookup does not renew an entry; only id_for carries one into the newer generation.
std::optional<std::string> HandleTable::handle_for(std::uint64_t id) const {
    if (auto it = current_.keys.find(id); it != current_.keys.end()) return it->second;
    if (auto it = previous_.keys.find(id); it != previous_.keys.end()) return it->second;
    return std::nullopt;
}

std::size_t write_usn_record(std::span<std::byte> out, const UsnRecordFields& fields, std::string_view name,
                             std::uint64_t usn, std::uint64_t filetime) {
    std::vector<char16_t> name16;
    utf8_to_utf16(name, name16);
    const std::size_t length = record_size(name16.size());
    if (length > out.size()) return 0;
    write_record(out.data(), length, PendingRecord{fields.reason, fields.file_ref, fields.parent_ref, name},
                 usn, filetime, fields.directory ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE, name16);
    return length;
}

std::uint64_t filetime_now() {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Adds the 11,644,473,600 seconds from 1601 to 1970, in units of 100 ns.
    return static_cast<std::uint64_t>(since_epoch / 100) + 116444736000000000ull;
}

Translation translate_fanotify_events(std::span<const std::byte> events, HandleTable& handles,
                                      std::uint64_t& next_usn, std::uint64_t stamp,
                                      std::span<std::byte> out) {
    Translation t;
    std::vector<char16_t> name16;
    std::size_t offset = 0;
    while (events.size() - offset >= sizeof(fanotify_event_metadata)) {
        fanotify_event_metadata meta;
        std::memcpy(&meta, events.data() + offset, sizeof meta);
        if (meta.event_len < sizeof meta || meta.event_len > events.size() - offset) break;
        const auto* base = reinterpret_cast<const unsigned char*>(events.data() + offset);
        // Not expected with file handles, but a descriptor that comes must not leak: the caller
        // closes those of the events consumed (never one of an event left for the next call).
        const auto consume = [&] {
            if (meta.fd >= 0) t.descriptors.push_back(meta.fd);
            offset += meta.event_len;
            t.consumed = offset;
        };
        if (meta.mask & FAN_Q_OVERFLOW) {
            t.overflow = true;
            consume();
            return t;
        }
        if (meta.vers != FANOTIFY_METADATA_VERSION) {
            consume();
            continue;
        }

        const EventFids fids = read_event_fids(base, meta);
        const auto& [child, dir, old_dir, new_dir] = fids;
        const auto id_of = [&handles](const Fid& f) {
            return f.present ? handles.id_for(f.type, f.bytes) : 0;
        };
        std::uint64_t file_ref = id_of(child);
        const bool attributes_only = (meta.mask & (FAN_CREATE | FAN_DELETE | FAN_RENAME)) == 0;
        if (attributes_only && !(meta.mask & FAN_ONDIR)) {
            consume();
            continue;
        }
        if (!child.present && !attributes_only) {
            // Without the target's handle, name the entry by its folder and name instead.
            const Fid& where = dir.present ? dir : old_dir;
            std::string synthetic(where.bytes.begin(), where.bytes.end());
            synthetic.append("/").append(where.name);
            file_ref = handles.id_for(
                -1, std::span(reinterpret_cast<const unsigned char*>(synthetic.data()), synthetic.size()));
        }

        PendingRecord records[5];
        const int count = records_of_event(meta.mask, fids, file_ref, handles, records);

        std::size_t needed = 0;
        for (int k = 0; k < count; ++k) {
            utf8_to_utf16(records[k].name, name16);
            needed += record_size(name16.size());
        }
        if (t.written + needed > out.size()) break;
        const std::uint32_t attributes = (meta.mask & FAN_ONDIR) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
        for (int k = 0; k < count; ++k) {
            utf8_to_utf16(records[k].name, name16);
            const std::size_t length = record_size(name16.size());
            write_record(out.data() + t.written, length, records[k], next_usn, stamp, attributes, name16);
            next_usn += length;
            t.written += length;
        }
        consume();
    }
    return t;
}

} // namespace tessaly::platform::linux_journal
