/*
 * Declares a Page whose whole own interface is its constructor.
 */
#pragma once

#include "main/Page.hpp"

namespace tessaly {

class RenamingMenu : public Page {
    Q_OBJECT
public:
    RenamingMenu(QWidget* parent, App* controller);
};

} // namespace tessaly
