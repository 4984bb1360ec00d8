#pragma once

#include <string>

namespace tessaly::journald {

// Keeps CAP_SYS_ADMIN (filesystem-wide fanotify marks) and CAP_DAC_READ_SEARCH (opening files by
// their handles), permitted and effective; drops every other capability from every set the
// system lets it, locks root out of regaining them, and sets no-new-privileges. Empty on
// success, else why it could not.
std::string keep_only_journal_capabilities();

} // namespace tessaly::journald
