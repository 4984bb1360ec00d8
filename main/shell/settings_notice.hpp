#pragma once

#include <string>

#include "back_function/config/settings_file.hpp"

class QWidget;

namespace tessaly {

// Says in a message box that the unreadable settings file `path` was kept as `kept_as` before a save.
void tell_kept_aside(QWidget* parent, const std::string& path, const std::string& kept_as);

// After a page's save: when an unreadable file had to be kept aside first, says so.
void tell_if_kept_aside(QWidget* parent, const config::SettingsFile& file,
                        const config::SettingsFile::Saved& saved);

} // namespace tessaly
