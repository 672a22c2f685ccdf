// Checked by the layer check as if it belonged to common/base: it must be
// refused, since the application shell sits far above the foundation.
#pragma once

#include "app/AppMain.h"
