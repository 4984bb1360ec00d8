#pragma once

#include "back_function/config/settings_file.hpp"

class QWidget;

namespace tessaly {

// After a page's save: when an unreadable file had to be kept aside first, says so in a message box.
void tell_if_kept_aside(QWidget* parent, const config::SettingsFile& file, const config::SettingsFile::Saved& saved);

} // namespace tessaly
