// The common-controls page of ui_demo (--controls): a tree with check boxes
// and dragging, a list view with icons, a trackbar, a tab control, a combo
// box with images and buttons that open each file dialog, on the X display
// or drawn without one into `png` when given. Notifications are printed.
#pragma once

#include "platform/win/ResourceBundle.h"

#include <memory>
#include <string>

int runControlsDemo(std::shared_ptr<const win::ResourceModule> bundle, const std::string& png);
