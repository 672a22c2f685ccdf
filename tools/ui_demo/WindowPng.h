// Writes what a drawn top-level window shows to a PNG file, for ui_demo's
// --png runs that draw without a display.
#pragma once

#include "platform/win/Window.h"

#include <string>

// Writes the window's pixels to png and destroys the window: 0 when written,
// 1 when not (the exit status of the run).
int writeWindowPng(win::HWND window, const std::string& png);
