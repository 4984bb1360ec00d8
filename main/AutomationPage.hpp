#pragma once

#include "main/Page.hpp"

namespace tessaly {

class AutomationPage : public Page {
    Q_OBJECT
public:
    AutomationPage(QWidget* parent, App* controller);
};

} // namespace tessaly
