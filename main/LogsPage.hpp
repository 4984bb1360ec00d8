#pragma once

#include "main/Page.hpp"

namespace tessaly {

class LogsPage : public Page {
    Q_OBJECT
public:
    LogsPage(QWidget* parent, App* controller);
};

} // namespace tessaly
