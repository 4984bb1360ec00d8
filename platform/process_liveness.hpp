#pragma once

#include <string>

namespace tessaly::platform {

// A text that names the running process for as long as it runs and never names a later one,
// even one that is given the same process number: on Linux the boot, the number and the start
// time; on Windows the number and the creation time.
std::string current_process_tag();

// Whether the process named by a tag from current_process_tag (of any process) still runs.
// A tag that does not read counts as ended.
bool process_tag_alive(const std::string& tag);

} // namespace tessaly::platform
