#pragma once

// The version-0 control structures of the change-journal calls, defined here with their sizes
// fixed: SDKs differ in what READ_USN_JOURNAL_DATA and USN_JOURNAL_DATA name (mingw-w64 maps
// them to version 0, the Windows SDK may map them to the larger version 1).
#include <cstddef>
#include <cstdint>

#include <windows.h>

#include <winioctl.h>

namespace tessaly::platform::windows {

struct UsnJournalDataV0 {
    std::uint64_t UsnJournalID;
    std::int64_t FirstUsn;
    std::int64_t NextUsn;
    std::int64_t LowestValidUsn;
    std::int64_t MaxUsn;
    std::uint64_t MaximumSize;
    std::uint64_t AllocationDelta;
};
static_assert(sizeof(UsnJournalDataV0) == 56);
static_assert(offsetof(UsnJournalDataV0, NextUsn) == 16);

struct ReadUsnJournalDataV0 {
    std::int64_t StartUsn;
    std::uint32_t ReasonMask;
    std::uint32_t ReturnOnlyOnClose;
    std::uint64_t Timeout;
    std::uint64_t BytesToWaitFor;
    std::uint64_t UsnJournalID;
};
static_assert(sizeof(ReadUsnJournalDataV0) == 40);
static_assert(offsetof(ReadUsnJournalDataV0, Timeout) == 16 &&
              offsetof(ReadUsnJournalDataV0, UsnJournalID) == 32);

// The system's own structures that the calls take by their SDK types, with the layouts they must have.
static_assert(sizeof(FILE_ID_DESCRIPTOR) == 24 && offsetof(FILE_ID_DESCRIPTOR, FileId) == 8);
static_assert(sizeof(OVERLAPPED) == 32 && offsetof(OVERLAPPED, hEvent) == 24);
static_assert(FSCTL_QUERY_USN_JOURNAL == 0x000900F4 && FSCTL_READ_USN_JOURNAL == 0x000900BB);
static_assert(GENERIC_READ == 0x80000000 && OPEN_EXISTING == 3 && FILE_READ_ATTRIBUTES == 0x80);
static_assert(FILE_FLAG_BACKUP_SEMANTICS == 0x02000000 && FILE_FLAG_OVERLAPPED == 0x40000000);
static_assert(FILE_NAME_NORMALIZED == 0 && VOLUME_NAME_DOS == 0 && FILE_ATTRIBUTE_DIRECTORY == 0x10);

} // namespace tessaly::platform::windows
