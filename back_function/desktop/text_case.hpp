#pragma once

#include <string>
#include <string_view>

namespace tessaly::desktop {

// Lower-cases UTF-8 text letter by letter: Latin (with its accented and extended letters),
// Greek, Cyrillic and full-width Latin. Other characters and invalid bytes stay as they are.
std::string lower_text(std::string_view text);

} // namespace tessaly::desktop
