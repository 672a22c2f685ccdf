#include "GuiWorld.h"
