// The X and GLX headers, made to live beside the project's own names. Xlib
// spells its int result type as a macro, Status, which would rename the
// project's Status (common/base/Status.h): that header comes first and the
// macro is dropped after Xlib, so X results read as the project's type (both
// are 32-bit integers with 0 as failure for X and success for us; X results
// are only ever tested, never passed on). Xlib's None macro stays (X code
// needs it), so a file naming an enumerator None
// includes that header before this one.
#pragma once

#include "common/base/Status.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#undef Status
