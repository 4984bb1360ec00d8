#pragma once

#include <QString>

namespace tessaly::theme {

// The theme's style sheet names its colours and sizes once, in lines such as "@panel: #3C3F41;"
// before the rules, which then say "@panel". Returns the rules with every name replaced by its
// value. Throws std::runtime_error naming the first name that is used but never defined.
QString expand(const QString& sheet);

// Reads and expands the theme file at `path` and registers its folder's "theme" subfolder as the
// "theme:" prefix of the images its rules name. Throws std::runtime_error when it cannot be read.
QString load(const QString& path);

} // namespace tessaly::theme
