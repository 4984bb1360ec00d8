#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::journal {

// Reason bits of a change-journal record, with their names, in ascending bit order.
struct UsnReason {
    std::uint32_t bit;
    std::string_view name;
};
inline constexpr std::array<UsnReason, 21> USN_REASONS{{
    {0x1, "DATA_OVERWRITE"},
    {0x2, "DATA_EXTEND"},
    {0x4, "DATA_TRUNCATION"},
    {0x10, "NAMED_DATA_OVERWRITE"},
    {0x20, "NAMED_DATA_EXTEND"},
    {0x40, "NAMED_DATA_TRUNCATION"},
    {0x100, "FILE_CREATE"},
    {0x200, "FILE_DELETE"},
    {0x400, "EA_CHANGE"},
    {0x800, "SECURITY_CHANGE"},
    {0x1000, "RENAME_OLD_NAME"},
    {0x2000, "RENAME_NEW_NAME"},
    {0x4000, "INDEXABLE_CHANGE"},
    {0x8000, "BASIC_INFO_CHANGE"},
    {0x10000, "HARD_LINK_CHANGE"},
    {0x20000, "COMPRESSION_CHANGE"},
    {0x40000, "ENCRYPTION_CHANGE"},
    {0x80000, "OBJECT_ID_CHANGE"},
    {0x100000, "REPARSE_POINT_CHANGE"},
    {0x200000, "STREAM_CHANGE"},
    {0x80000000, "CLOSE"},
}};

// The reason bits the journal acts on; "_FLAG" keeps them apart from <windows.h>'s FILE_CREATE.
namespace reason {
inline constexpr std::uint32_t DATA_EXTEND_FLAG = 0x2;
inline constexpr std::uint32_t FILE_CREATE_FLAG = 0x100;
inline constexpr std::uint32_t FILE_DELETE_FLAG = 0x200;
inline constexpr std::uint32_t RENAME_OLD_NAME_FLAG = 0x1000;
inline constexpr std::uint32_t RENAME_NEW_NAME_FLAG = 0x2000;
inline constexpr std::uint32_t CLOSE_FLAG = 0x80000000;
} // namespace reason

// The names of the bits of `reason_mask` that the table knows, in the table's order.
std::vector<std::string_view> get_usn_reasons(std::uint32_t reason_mask);

// The same list as a view over the mask, so that parsing a record allocates nothing for it.
class ReasonNames {
public:
    class iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(std::uint32_t mask, std::size_t i) : mask_(mask), i_(i) { skip(); }
        std::string_view operator*() const { return USN_REASONS[i_].name; }
        iterator& operator++() {
            ++i_;
            skip();
            return *this;
        }
        iterator operator++(int) {
            auto old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        void skip() {
            while (i_ < USN_REASONS.size() && !(mask_ & USN_REASONS[i_].bit))
                ++i_;
        }
        std::uint32_t mask_ = 0;
        std::size_t i_ = 0;
    };

    ReasonNames() = default;
    explicit ReasonNames(std::uint32_t mask) : mask_(mask) {}
    iterator begin() const { return {mask_, 0}; }
    iterator end() const { return {mask_, USN_REASONS.size()}; }
    std::vector<std::string_view> list() const { return {begin(), end()}; }
    bool contains(std::string_view name) const {
        for (auto n : *this)
            if (n == name) return true;
        return false;
    }
    bool operator==(const std::vector<std::string_view>& names) const { return list() == names; }

private:
    std::uint32_t mask_ = 0;
};

// The folder bit of a record's FileAttributes (FILE_ATTRIBUTE_DIRECTORY). The other constants
// and the control structures of the journal calls belong to the Windows form of the platform
// layer; named here, they would clash with <windows.h>'s macros.
inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::size_t READ_BUFFER_SIZE = 8 * 1024 * 1024;

// The byte layout of a USN_RECORD_V2. All little-endian.
struct UsnRecordV2Layout {
    static constexpr std::size_t RecordLength = 0, MajorVersion = 4, MinorVersion = 6,
                                 FileReferenceNumber = 8, ParentFileReferenceNumber = 16, Usn = 24,
                                 TimeStamp = 32, Reason = 40, SourceInfo = 44, SecurityId = 48,
                                 FileAttributes = 52, FileNameLength = 56, FileNameOffset = 58, FileName = 60;
    static constexpr std::size_t fixed_size = 60;
};

// One journal record as the parser hands it on.
struct UsnRecord {
    std::uint64_t usn = 0;
    std::string filename;
    std::uint32_t reason = 0;
    ReasonNames reasons;
    std::uint64_t file_ref = 0;
    std::uint64_t parent_ref = 0;
    std::uint64_t timestamp = 0; // 100-ns intervals since 1601-01-01 UTC
    std::uint32_t attributes = 0;
    bool is_directory = false;

    bool has(std::uint32_t bit) const { return (reason & bit) != 0; }
};

// Parses the record at `offset` of the meaningful bytes of a read buffer. Gives the record and
// its RecordLength, or nothing and 0 when no whole record is there. Never throws.
std::pair<std::optional<UsnRecord>, std::uint32_t> parse_usn_record(std::span<const std::byte> data,
                                                                    std::size_t offset);

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr double FILETIME_UNIX_OFFSET = 11644473600.0;

// A journal TimeStamp as Unix time in seconds, fraction kept.
inline double filetime_to_unix(std::uint64_t timestamp) {
    return static_cast<double>(timestamp) / 10'000'000.0 - FILETIME_UNIX_OFFSET;
}

// Appends UTF-8 decoded from UTF-16LE bytes. A lone U+DC80..U+DCFF is the escape of one name
// byte that is not UTF-8 and gives that byte back; other units that do not decode (a lone
// surrogate, an odd trailing byte) are dropped.
void append_utf16le_as_utf8(std::span<const std::byte> bytes, std::string& out);

} // namespace tessaly::journal
