#pragma once

#include "main/Page.hpp"

namespace tessaly {

class DesktopPage : public Page {
    Q_OBJECT
public:
    DesktopPage(QWidget* parent, App* controller);
};

} // namespace tessaly
