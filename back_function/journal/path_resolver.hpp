#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "back_function/common/timed_map.hpp"
#include "back_function/journal/classifier.hpp"
#include "platform/volume_journal.hpp"

namespace tessaly::journal {

// Turns a file reference number of one volume into its current full path and remembers the
// answers for five minutes. Used only by the reader thread that made it.
class PathResolver : public Resolver {
public:
    PathResolver(platform::FileIdLookup& volume_handle, bool debug, std::string thread_name,
                 Clock& clock = system_clock());

    std::optional<std::string> resolve(std::uint64_t file_id) override;
    // Rewrites the cached paths at or under the old folder, so they are right at once.
    void folder_renamed(std::string_view old_path, std::string_view new_path, char separator) override;

    std::size_t cached() const { return cache.size(); }

private:
    platform::FileIdLookup& volume_handle_; // the reader's; not owned
    common::TimedMap<std::uint64_t, std::string> cache{4096, 300.0};
    bool debug_;
    std::string thread_name_;
    Clock& clock_;
};

// The name the journal gives the calling thread in its console lines ("Drive-C").
const std::string& current_thread_name();
void set_current_thread_name(std::string name);

} // namespace tessaly::journal
