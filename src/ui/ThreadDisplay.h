// A window-owning thread other than the main one needs a connection of its
// own to the display (the window layer's rule: one backend per thread that
// owns windows). The window side hands its dialogs an opener that makes one
// when the program has a display and the calling thread has none yet; the
// connection lives as long as the returned object, on that thread.
#pragma once

#include "platform/win/Backend.h"

#include <functional>
#include <memory>

namespace ui {

// The calling thread's new connection, or null: no display (headless runs,
// tests), or the thread already has its own.
using ThreadDisplayOpener = std::function<std::unique_ptr<win::WindowBackend>()>;

} // namespace ui
