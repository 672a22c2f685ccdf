// Handing files to the running instance: the sender writes the paths as the
// multi-string "OV3DArgs" of the user's product key and wakes the running
// main window; the receiver takes the list under the start-up lock, empties
// the value and opens the first path: an overlay descriptor ("<Quorvex>"
// first, or a file it cannot open) goes to the overlays pane, anything else
// is read as a view file and flown to. Main thread.
#pragma once

#include "app/StartupLock.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class mwValue;

// The process's start-up lock (one open lock file for the whole run).
StartupLock& startupLock();

// Arguments 1.. of arguments (entry 0 is the application id) are handed
// over: root.hasMWA is set, the value written and the running window woken.
// Fewer than two arguments: only logged.
void pushMWAFile(const std::vector<std::u16string>& arguments);
// The first half of that: root.hasMWA and the value, without waking anyone;
// true when there was a path to store. The running program hands its own
// command line to itself this way and reads it at once (handOffArguments):
// a wake through its own instance socket would wait on itself.
bool storeHandOff(const std::vector<std::u16string>& arguments);
// Writes the paths as the hand-off value (each ended by a zero unit, an
// empty path ending the list); a failed write is logged.
void writeHandOffValue(const std::vector<std::u16string>& paths);

// The reader: called by the pump for the hand-off message.
void handOffArguments();

// The paths of a hand-off value's bytes (UTF-16 units, each path ended by a
// zero unit, an empty path ending the list). An odd last byte and an
// unterminated last path are ignored; fewer than 2 bytes give none.
std::vector<std::u16string> parseHandOffValue(std::string_view bytes);

// Whether the path goes to the overlays pane: the file cannot be opened or
// is a regular file that starts with "<Quorvex>".
bool isOverlayPath(const std::u16string& path);

// Reads a view file (a regular file of at most 1 MiB, opened without
// blocking; untrusted: only values under a scratch "contents" struct may be
// written) and, when it set any of the five view values, sends the autopilot
// there. True when the view moves.
bool openViewFile(const std::u16string& path, mwValue* root);
bool openViewText(std::string_view bytes, mwValue* root);

// Where overlay descriptors go (the overlays pane installs its own); unset: logged.
void setOverlayLoader(std::function<void(const std::u16string& path)> loader);
bool hasOverlayLoader();
// The bare load the program starts with: the descriptor's picture as a new
// overlay with the descriptor's bounds, and a frame to show it.
void loadHandedOverlay(const std::u16string& path);
