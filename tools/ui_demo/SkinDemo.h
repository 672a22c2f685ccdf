// The skinned window of ui_demo (--skin): on the X display, or into `png` when given.
#pragma once

#include "platform/win/ResourceBundle.h"

#include <memory>
#include <string>

int runSkinDemo(std::shared_ptr<const win::ResourceModule> bundle, const std::string& png);
