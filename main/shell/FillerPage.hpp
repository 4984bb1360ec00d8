#pragma once

#include "main/shell/Page.hpp"

namespace tessaly {

// A placeholder page; nothing leads to it.
class FillerPage : public Page {
    Q_OBJECT
public:
    FillerPage(QWidget* parent, App* controller);
};

} // namespace tessaly
