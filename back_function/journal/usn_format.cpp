/*
 * Turns raw change-journal bytes into UsnRecord values. The parser checks that a whole record fits
 * before reading its fields at the layout's offsets, then has the name converted from UTF-16LE to
 * UTF-8 and derives the reason names and the folder flag from the bit masks. The length it returns
 * tells the caller how far to step to the next record.
 */
#include "back_function/journal/usn_format.hpp"

#include "back_function/common/utf8.hpp"

#include <cstring>
#include <exception>

#include "back_function/common/console.hpp"

namespace tessaly::journal {

namespace {

// Copies the bytes instead of casting the pointer, since a field may sit at an address not aligned
// for T.
template <class T> T read_le(const std::byte* p) {
    T value;
    std::memcpy(&value, p, sizeof value); // the layouts are little-endian, as is every supported target
    return value;
}

} // namespace

std::vector<std::string_view> get_usn_reasons(std::uint32_t reason_mask) {
    // Bits missing from the table are left out: 0x80000100 gives FILE_CREATE and CLOSE.
    return ReasonNames(reason_mask).list();
}

void append_utf16le_as_utf8(std::span<const std::byte> bytes, std::string& out) {
    const std::size_t units = bytes.size() / 2; // an odd trailing byte is dropped
    const std::byte* p = bytes.data();
    // Most names are ASCII: copy those units straight across.
    std::size_t ascii = 0;
    // The high byte comes second in little-endian order; the run ends at the first unit that is
    // not ASCII, and the loop below carries on from there.
    while (ascii < units && static_cast<unsigned char>(p[2 * ascii + 1]) == 0 &&
           static_cast<unsigned char>(p[2 * ascii]) < 0x80)
        ++ascii;
    // Text already in `out` is kept; the name goes after it.
    const std::size_t base = out.size();
    out.resize(base + ascii);
    for (std::size_t i = 0; i < ascii; ++i)
        out[base + i] = static_cast<char>(p[2 * i]);
    if (ascii == units) return;
    // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
    // pair needs four for two units.
    out.reserve(out.size() + (units - ascii) * 3);
    for (std::size_t i = ascii; i < units; ++i) {
        const char16_t u = read_le<char16_t>(p + 2 * i);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units) {
                const char16_t low = read_le<char16_t>(p + 2 * (i + 1));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600.
                    common::append_utf8(out,
                                        0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                    // Skips the low half just used. Without a valid low half nothing is written
                    // and the index stays, so the following unit is decoded in its own right.
                    ++i;
                }
            }
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            // A lone escape surrogate stands for one byte of a name that is not UTF-8.
            out.push_back(static_cast<char>(u - 0xDC00));
        } else if (u < 0xDC00 || u > 0xDFFF) {
            // Ordinary units outside the surrogate range; the lone low surrogates that are not
            // escapes match no branch and vanish.
            common::append_utf8(out, u);
        }
    }
}

std::pair<std::optional<UsnRecord>, std::uint32_t> parse_usn_record(std::span<const std::byte> data,
                                                                    std::size_t offset) {
    using L = UsnRecordV2Layout;
    try {
        // The offset is compared first because the unsigned subtraction would wrap for an offset
        // past the end.
        if (offset > data.size() || data.size() - offset < L::fixed_size) return {std::nullopt, 0};
        const std::byte* rec = data.data() + offset;
        const auto record_length = read_le<std::uint32_t>(rec + L::RecordLength);
        // A zero length would keep a caller that steps by it on the same record forever, and a
        // longer one than the remaining bytes means the record is cut off.
        if (record_length == 0 || record_length > data.size() - offset) return {std::nullopt, 0};

        UsnRecord r;
        r.file_ref = read_le<std::uint64_t>(rec + L::FileReferenceNumber);
        r.parent_ref = read_le<std::uint64_t>(rec + L::ParentFileReferenceNumber);
        r.usn = read_le<std::uint64_t>(rec + L::Usn);
        r.timestamp = read_le<std::uint64_t>(rec + L::TimeStamp);
        r.reason = read_le<std::uint32_t>(rec + L::Reason);
        r.attributes = read_le<std::uint32_t>(rec + L::FileAttributes);
        const auto name_length = read_le<std::uint16_t>(rec + L::FileNameLength);
        const auto name_offset = read_le<std::uint16_t>(rec + L::FileNameOffset);
        if (std::size_t(name_offset) + name_length > data.size() - offset) return {std::nullopt, 0};

        // The name offset counts from the start of the record, and the length is in bytes, not
        // characters.
        append_utf16le_as_utf8(std::span(rec + name_offset, name_length), r.filename);
        r.reasons = ReasonNames(r.reason);
        r.is_directory = (r.attributes & ATTRIBUTE_DIRECTORY) != 0;
        return {std::move(r), record_length};
    } catch (const std::exception& e) {
        std::lock_guard lock(common::PRINT_LOCK);
        common::print_line(std::string("Помилка парсингу USN запису: ") + e.what());
        // An exception, such as a failed allocation for the name, ends like a missing record:
        // nothing and 0.
        return {std::nullopt, 0};
    }
}

} // namespace tessaly::journal
