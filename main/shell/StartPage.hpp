#pragma once

#include "main/shell/Page.hpp"

namespace tessaly {

// The start page: a greeting, one tile per tool and the settings tile in the corner.
class StartPage : public Page {
    Q_OBJECT
public:
    StartPage(QWidget* parent, App* controller);
};

} // namespace tessaly
