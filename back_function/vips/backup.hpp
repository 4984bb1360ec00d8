#pragma once

#include <ctime>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_io.hpp"

namespace tessaly::vips {

// A whole call could not run: the backup folder could not be created, or the hash store
// exists but could not be read, or could not be written.
class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system clock's local time, as the names of the copies give it.
std::tm system_local_now();

struct BackupOptions {
    // The local time that names the copies; empty means the system's clock.
    std::function<std::tm()> local_now;
    // A stop abandons the file under way (no event, digest kept) and the files after it.
    std::stop_token stop;
    // What a caller that checks again and again saw of each file at its last check, kept up to
    // date here. With it, a file whose status moved since is hashed while it is copied, in one
    // reading, instead of hashed first and read again for the copy.
    std::unordered_map<std::string, platform::FileSignature>* seen = nullptr;
};

// "%Y%m%d_%H%M%S", for example 20250131_235959.
std::string format_timestamp(const std::tm& local);

// "{file_base}_{timestamp}{file_ext}" for a file name without its folder.
std::string backup_name(std::string_view file_name, const std::tm& local);

// Checks each file against the digest stored for exactly its path in `hash_storage_file` and
// copies every new or changed one into `backup_directory` (created if missing) under a
// time-stamped name. Returns the texts of the events worth recording, in the order of the files:
// empty when every file was present and unchanged. Throws BackupError when the whole call fails.
// Only regular files are opened, without blocking; anything else is an error event naming its
// kind. A copy is written under a hidden name and gets its real name only once its content
// hashed to the digest that called for it and the file did not move while it was copied; a copy
// that fails that check is dropped without an event and the file is tried again at the next call.
std::vector<std::string> create_backup_on_change(const std::vector<std::string>& files_to_watch,
                                                 const std::string& backup_directory,
                                                 const std::string& hash_storage_file,
                                                 const BackupOptions& options = {});

} // namespace tessaly::vips
