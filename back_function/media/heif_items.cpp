/*
 * Finds a HEIF or AVIF file's primary image, its size, the images it is built from and its EXIF
 * block, without decoding a picture. parse_heif walks the top-level boxes through a read callback,
 * checks the brands, then loads the "meta" box whole and lets one reader per child box fill an
 * Items table. primary_size and item_data then follow that table to properties and bytes. The
 * table holds views into the loaded box, so it is used up before that buffer goes. read_heif
 * supplies the callback for a file on disk.
 */
#include "back_function/media/heif_items.hpp"

#include <map>
#include <string_view>
#include <vector>

#include "back_function/common/paths.hpp"
#include "platform/regular_file.hpp"

namespace tessaly::media {
namespace {

// Far beyond the item boxes of any camera's file; a larger claim is damage.
constexpr std::uint64_t MAX_META = 4 << 20;
// Caps the sum of an Exif item's extents, not each one alone.
constexpr std::uint64_t MAX_EXIF = 4 << 20;
// Bounds the number of reads on a file made of many tiny boxes.
constexpr int MAX_TOP_BOXES = 64;
constexpr std::size_t MAX_EXTENTS = 64;

// A bounded view that reads big-endian numbers; every read past its end fails it for good.
class Cursor {
public:
    // Only a view is kept, so the bytes must outlive the cursor and whatever take() returned.
    explicit Cursor(std::string_view data) : data_(data) {}
    bool ok() const { return ok_; }
    // Gives 0 after a failure, which also ends the loops that run while something is left.
    std::size_t left() const { return ok_ ? data_.size() - pos_ : 0; }
    // Reading zero bytes gives 0 and does not fail; read_iloc relies on this for fields whose
    // declared width is 0. The bytes 00 00 01 2C read as four give 300. A width above 8 fails the
    // cursor, as the result would not fit.
    std::uint64_t number(unsigned bytes) {
        if (bytes > 8 || left() < bytes) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v = (v << 8) | static_cast<unsigned char>(data_[pos_++]);
        return v;
    }
    std::string_view take(std::size_t n) {
        if (left() < n) {
            ok_ = false;
            return {};
        }
        const auto out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

struct Box {
    std::string type;
    std::string_view body;
};

// The boxes laid end to end in `data`; stops at the first that does not fit.
std::vector<Box> boxes(std::string_view data) {
    std::vector<Box> out;
    Cursor c(data);
    // A size of 1 means that a 64-bit size follows the type, and 0 means that the box runs to the
    // end of the data. The size includes the header: a plain box of size 24 has a body of 16
    // bytes.
    while (c.left() >= 8) {
        std::uint64_t size = c.number(4);
        std::string type(c.take(4));
        std::uint64_t header = 8;
        if (size == 1) {
            size = c.number(8);
            header = 16;
        } else if (size == 0) {
            // The header is already consumed here, so it is added back to match the other sizes.
            size = header + c.left();
        }
        // The test against the header comes before the subtraction, which would otherwise wrap
        // round to a huge length.
        if (!c.ok() || size < header || size - header > c.left()) break;
        out.push_back({std::move(type), c.take(static_cast<std::size_t>(size - header))});
    }
    return out;
}

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Location {
    int method = 0; // 0: file offsets, 1: within idat
    std::vector<Extent> extents;
};

// What the child boxes of "meta" say, keyed by item id. The property bodies and idat are views
// into the meta buffer, so an Items must not outlive it.
struct Items {
    std::uint32_t primary = 0;
    bool has_primary = false;
    std::map<std::uint32_t, std::string> types;
    std::map<std::uint32_t, Location> locations;
    std::vector<Box> properties; // ipco's children, index 1 first
    std::map<std::uint32_t, std::vector<std::uint16_t>> associations;
    std::string_view idat;
    std::vector<std::uint32_t> primary_sources;
};

void read_pitm(std::string_view body, Items& items) {
    Cursor c(body);
    const auto version = c.number(1);
    c.number(3);
    // The id widens from two to four bytes after version 0.
    const auto id = c.number(version == 0 ? 2 : 4);
    if (c.ok()) {
        items.primary = static_cast<std::uint32_t>(id);
        items.has_primary = true;
    }
}

void read_iinf(std::string_view body, Items& items) {
    Cursor c(body);
    const auto version = c.number(1);
    c.number(3);
    c.number(version == 0 ? 2 : 4); // the count; the boxes that follow tell it themselves
    if (!c.ok()) return;
    for (const auto& infe : boxes(c.take(c.left()))) {
        if (infe.type != "infe") continue;
        Cursor e(infe.body);
        const auto v = e.number(1);
        e.number(3);
        if (v < 2) continue; // the oldest entries name no item type
        const auto id = e.number(v == 2 ? 2 : 4);
        e.number(2); // protection index
        const std::string type(e.take(4));
        if (e.ok()) items.types[static_cast<std::uint32_t>(id)] = type;
    }
}

void read_iloc(std::string_view body, Items& items) {
    Cursor c(body);
    const auto version = c.number(1);
    c.number(3);
    const auto sizes = c.number(2);
    // Four widths are packed into four-bit fields: 0x4480 means 4-byte offsets, 4-byte lengths, an
    // 8-byte base and no extent index. Version 0 defines no index width, so its low bits are
    // ignored.
    const unsigned offset_size = (sizes >> 12) & 0xF, length_size = (sizes >> 8) & 0xF;
    const unsigned base_size = (sizes >> 4) & 0xF, index_size = version >= 1 ? sizes & 0xF : 0;
    const auto count = c.number(version < 2 ? 2 : 4);
    // Each item takes at least four bytes, so a count beyond what is left is damage, not a loop.
    for (std::uint64_t i = 0; i < count && c.ok() && c.left() > 0; ++i) {
        Location loc;
        const auto id = c.number(version < 2 ? 2 : 4);
        if (version >= 1) loc.method = static_cast<int>(c.number(2) & 0xF);
        c.number(2); // data reference
        const auto base = c.number(base_size);
        const auto extents = c.number(2);
        for (std::uint64_t e = 0; e < extents && c.ok(); ++e) {
            c.number(index_size);
            const auto off = c.number(offset_size);
            const auto len = c.number(length_size);
            // Extents beyond the limit are still read, so that the cursor stands at the next item
            // afterwards, but they are not stored.
            if (loc.extents.size() < MAX_EXTENTS) loc.extents.push_back({base + off, len});
        }
        // An item cut short is dropped; those read before it stay.
        if (c.ok()) items.locations[static_cast<std::uint32_t>(id)] = std::move(loc);
    }
}

void read_iprp(std::string_view body, Items& items) {
    for (const auto& child : boxes(body)) {
        if (child.type == "ipco") items.properties = boxes(child.body);
        if (child.type != "ipma") continue;
        Cursor c(child.body);
        const auto version = c.number(1);
        const auto flags = c.number(3);
        const auto count = c.number(4);
        for (std::uint64_t i = 0; i < count && c.ok() && c.left() > 0; ++i) {
            const auto id = static_cast<std::uint32_t>(c.number(version < 1 ? 2 : 4));
            const auto n = c.number(1);
            // Appends, so an item listed in several ipma boxes collects the properties of them
            // all.
            auto& list = items.associations[id];
            for (std::uint64_t a = 0; a < n && c.ok(); ++a) {
                const auto value = c.number(flags & 1 ? 2 : 1);
                // The top bit of an entry is a flag and not part of the index: the one-byte value
                // 0x83 means property 3. Bit 0 of the box flags selects two-byte entries.
                const auto index = flags & 1 ? value & 0x7FFF : value & 0x7F;
                if (c.ok()) list.push_back(static_cast<std::uint16_t>(index));
            }
        }
    }
}

// The "dimg" references from the primary item: the images a grid or overlay is made of.
void read_iref(std::string_view body, Items& items) {
    // Needs read_pitm to have run, since references from other items are skipped.
    Cursor c(body);
    const auto version = c.number(1);
    c.number(3);
    if (!c.ok() || !items.has_primary) return;
    const unsigned id_size = version == 0 ? 2 : 4;
    for (const auto& ref : boxes(c.take(c.left()))) {
        Cursor r(ref.body);
        const auto from = r.number(id_size);
        const auto count = r.number(2);
        if (ref.type != "dimg" || from != items.primary) continue;
        for (std::uint64_t i = 0; i < count && r.ok(); ++i) {
            const auto to = r.number(id_size);
            if (r.ok()) items.primary_sources.push_back(static_cast<std::uint32_t>(to));
        }
    }
}

// The bytes of an item, from the file or from idat; empty when they cannot be had or exceed `cap`.
std::string item_data(const Items& items, std::uint32_t id, std::uint64_t file_size, const ReadAt& read_at,
                      std::uint64_t cap) {
    // Joins the extents in their listed order. One extent that is out of range, over the cap or
    // unreadable discards the whole item, so a caller does not get part of it.
    const auto it = items.locations.find(id);
    if (it == items.locations.end()) return {};
    std::string out, part;
    for (const auto& e : it->second.extents) {
        // A zero length means "to the end" of the file or idat.
        const std::uint64_t whole = it->second.method == 1 ? items.idat.size() : file_size;
        // This must precede the subtractions below, which would wrap for an offset past the end.
        // `cap - out.size()` cannot wrap, because each extent is checked against the cap before it
        // is appended.
        if (e.offset > whole) return {};
        const std::uint64_t length = e.length == 0 ? whole - e.offset : e.length;
        if (length > whole - e.offset || length > cap - out.size()) return {};
        if (it->second.method == 1) {
            out.append(
                items.idat.substr(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(length)));
        } else if (it->second.method == 0) {
            if (!read_at(e.offset, static_cast<std::size_t>(length), part)) return {};
            out += part;
        } else {
            return {};
        }
    }
    return out;
}

// Takes the first "ispe" property of the primary item with both sides nonzero, and falls back to
// the grid's own data. When neither gives a size, width and height are left as they were.
void primary_size(const Items& items, std::uint64_t file_size, const ReadAt& read_at, HeifFacts& facts) {
    const auto assoc = items.associations.find(items.primary);
    if (assoc != items.associations.end())
        for (const auto index : assoc->second) {
            // Indices count from 1, and 0 refers to no property.
            if (index == 0 || index > items.properties.size()) continue;
            const Box& p = items.properties[index - 1];
            if (p.type != "ispe") continue;
            Cursor c(p.body);
            // Skips the version and flags that precede the two sides.
            c.number(4);
            const auto w = c.number(4), h = c.number(4);
            if (c.ok() && w && h) {
                facts.width = static_cast<std::uint32_t>(w);
                facts.height = static_cast<std::uint32_t>(h);
                return;
            }
        }
    // A grid without its own size property still states its output size in its data.
    const auto type = items.types.find(items.primary);
    if (type == items.types.end() || type->second != "grid") return;
    // A cap of 64 is ample: the fields read below take 8 bytes, or 12 with 32-bit sides.
    const std::string data = item_data(items, items.primary, file_size, read_at, 64);
    Cursor c(data);
    c.number(1);
    const auto flags = c.number(1);
    c.number(2); // rows and columns, less one each
    const unsigned field = flags & 1 ? 4 : 2;
    const auto w = c.number(field), h = c.number(field);
    if (c.ok() && w && h) {
        facts.width = static_cast<std::uint32_t>(w);
        facts.height = static_cast<std::uint32_t>(h);
    }
}

// The Exif item begins with the distance from its fifth byte to the TIFF header; some writers
// put the header right there or a few bytes on, so a short search covers them.
std::string tiff_of_exif_item(const std::string& data) {
    // Asks for 8 bytes, the length of a TIFF header. The signatures contain a NUL, so their length
    // is given explicitly.
    const auto is_tiff = [&](std::size_t at) {
        return at + 8 <= data.size() && (data.compare(at, 4, std::string_view("II*\0", 4)) == 0 ||
                                         data.compare(at, 4, std::string_view("MM\0*", 4)) == 0);
    };
    Cursor c(data);
    const auto skip = c.number(4);
    // The distance counts from byte 4: a value of 6 puts the header at byte 10, after a six-byte
    // "Exif" prefix.
    if (c.ok() && skip < data.size() && is_tiff(4 + static_cast<std::size_t>(skip)))
        return data.substr(4 + static_cast<std::size_t>(skip));
    for (std::size_t at = 0; at < 64 && at < data.size(); ++at)
        if (is_tiff(at)) return data.substr(at);
    return {};
}

bool heif_brand(std::string_view brand) {
    static constexpr std::string_view BRANDS[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                  "mif1", "msf1", "mif2", "avif", "avis"};
    for (const auto b : BRANDS)
        if (brand == b) return true;
    return false;
}

} // namespace

// Absent means not a HEIF file or a damaged one: the first box must be "ftyp" with a known brand,
// and each box must fit in the file. The walk returns at the first "meta" box.
std::optional<HeifFacts> parse_heif(std::uint64_t file_size, const ReadAt& read_at) {
    std::string head;
    std::uint64_t pos = 0;
    std::optional<Items> items;
    bool typed = false;
    for (int n = 0; n < MAX_TOP_BOXES && pos + 8 <= file_size && !items; ++n) {
        // Sixteen bytes cover the long header form. If only eight remain and the box claims a
        // 64-bit size, the cursor fails and the file is refused.
        if (!read_at(pos, 16 <= file_size - pos ? 16 : 8, head)) return std::nullopt;
        Cursor c(head);
        std::uint64_t size = c.number(4);
        const std::string type(c.take(4));
        std::uint64_t header = 8;
        if (size == 1) {
            size = c.number(8);
            header = 16;
        } else if (size == 0) {
            size = file_size - pos;
        }
        // Since a size is at least its header, `pos` advances on each round, and it cannot pass
        // the end of the file.
        if (!c.ok() || size < header || size > file_size - pos) return std::nullopt;
        if (n == 0) {
            if (type != "ftyp") return std::nullopt; // every HEIF file starts with its brands
            std::string body;
            if (size - header > 1024 || !read_at(pos + header, static_cast<std::size_t>(size - header), body))
                return std::nullopt;
            Cursor b(body);
            // The main brand comes first, then a four-byte version to skip, then the compatible
            // brands. One known brand among them is enough.
            bool heif = heif_brand(b.take(4));
            b.number(4);
            while (b.left() >= 4)
                heif = heif_brand(b.take(4)) || heif;
            if (!heif) return std::nullopt;
            typed = true;
        } else if (type == "meta") {
            std::string body;
            if (size - header > MAX_META ||
                !read_at(pos + header, static_cast<std::size_t>(size - header), body))
                return std::nullopt;
            Items found;
            if (body.size() < 4) return std::nullopt;
            // The children start after four bytes of version and flags.
            for (const auto& child : boxes(std::string_view(body).substr(4))) {
                if (child.type == "pitm")
                    read_pitm(child.body, found);
                else if (child.type == "iinf")
                    read_iinf(child.body, found);
                else if (child.type == "iloc")
                    read_iloc(child.body, found);
                else if (child.type == "iprp")
                    read_iprp(child.body, found);
                else if (child.type == "idat")
                    found.idat = child.body;
            }
            // References name the primary item, which may come after them.
            for (const auto& child : boxes(std::string_view(body).substr(4)))
                if (child.type == "iref") read_iref(child.body, found);
            HeifFacts facts;
            if (found.has_primary) {
                facts.primary_id = found.primary;
                facts.sources = std::move(found.primary_sources);
                primary_size(found, file_size, read_at, facts);
            }
            // Goes through the items by ascending id and stops at the first Exif item in which a
            // TIFF header is found. An unreadable one leaves the block empty and the next is
            // tried.
            for (const auto& [id, type_name] : found.types)
                if (type_name == "Exif") {
                    facts.exif_tiff = tiff_of_exif_item(item_data(found, id, file_size, read_at, MAX_EXIF));
                    if (!facts.exif_tiff.empty()) break;
                }
            return facts;
        }
        pos += size;
    }
    // The brands were right but no "meta" box turned up within the limit, so the file still counts
    // as HEIF, with default facts.
    if (typed) return HeifFacts{};
    return std::nullopt;
}

std::optional<HeifFacts> read_heif(const std::string& path) {
    // Anything thrown while opening, allocating or parsing becomes an absent result.
    try {
        auto file = platform::ReadOnlyFile::open(common::to_path(path));
        if (!file) return std::nullopt;
        // Succeeds only with exactly `size` bytes in `out`. A short read is continued from where
        // it stopped; an error or the end of the file fails the call.
        const ReadAt read_at = [&](std::uint64_t offset, std::size_t size, std::string& out) {
            out.resize(size);
            if (!file->seek(offset)) return false;
            std::size_t got = 0;
            while (got < size) {
                const auto n = file->read(out.data() + got, size - got);
                if (!n || *n == 0) return false;
                got += *n;
            }
            return true;
        };
        return parse_heif(file->size(), read_at);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tessaly::media
