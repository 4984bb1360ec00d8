/*
 * Declares a Page widget built from a parent widget and an App controller.
 */
#pragma once

#include "main/Page.hpp"

namespace tessaly {

class VIPsPage : public Page {
    Q_OBJECT
public:
    VIPsPage(QWidget* parent, App* controller);
};

} // namespace tessaly
