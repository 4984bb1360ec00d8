#pragma once

#include <cstdint>

#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform::linux_journal {

// Opens what a journal's file reference number names, so the journal service can check who may
// see a record by the folder itself rather than by a path that may have changed since.
class HandleOpener {
public:
    virtual ~HandleOpener() = default;
    // The file or folder of `file_id`, opened with `flags` (such as O_RDONLY | O_DIRECTORY), or an
    // invalid descriptor when it is gone or unknown.
    virtual UniqueFd open_by_id(std::uint64_t file_id, int flags) = 0;
};

} // namespace tessaly::platform::linux_journal
