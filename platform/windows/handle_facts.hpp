#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <windows.h>

namespace tessaly::platform::windows {

// What an open file handle says of its file, read with the queries that stay inside the process:
// GetFileInformationByHandle also asks for the volume's serial number, which under Wine is a
// round trip to the mount manager's process for every file.
struct HandleFacts {
    FILE_BASIC_INFO basic;       // times and attributes
    FILE_STANDARD_INFO standard; // size and whether it is a folder
    std::uint64_t index;         // the file's number on its volume
};

// Fails with the system's last error set.
std::optional<HandleFacts> read_handle_facts(HANDLE file);

// The serial number of the volume that holds the entry at `path`, opened as `file`. Every entry
// of a folder lies on the folder's volume, so the number is asked once per folder and kept for a
// few seconds: long enough for a pass over many files, short enough that a drive swapped under
// the same letter is soon seen. Fails with the system's last error set.
std::optional<DWORD> volume_serial_of(HANDLE file, const std::filesystem::path& path);

} // namespace tessaly::platform::windows
