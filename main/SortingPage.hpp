/*
 * Declares a Page widget built from a parent widget and an App controller.
 */
#pragma once

#include "main/Page.hpp"

namespace tessaly {

class SortingPage : public Page {
    Q_OBJECT
public:
    SortingPage(QWidget* parent, App* controller);
};

} // namespace tessaly
