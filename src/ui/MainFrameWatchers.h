// The main frame's value watchers: sixteen registry values whose changes
// become a refresh of a side pane, a step of the busy counter, or a notice
// box with an error text. The watches post to the frame's own change queue,
// which the message pump drains on the main thread, so every callback runs
// there, one at a time, even when a network thread made the change.
//
// Each callback works from its event's snapshot, never from the live value:
// a later change frees the live text, and a notice box is modal, so further
// events (and changes) run while it is open.
#pragma once

#include "common/registry/ChangeQueue.h"

#include <array>
#include <string_view>

namespace mainframe {

// What the watchers ask of the frame. Main thread.
class WatchTarget {
public:
    virtual ~WatchTarget() = default;
    // Refreshes pane `pane` of data window `dataWindow` with `argument` (the
    // list that changed), at once or by a posted WM_REFRESHDATA. Nothing when
    // that data window does not exist.
    virtual void refreshDataWindow(int dataWindow, int pane, int argument, bool post) = 0;
    // Adds delta to the busy counter (SetBusy).
    virtual void setBusy(int delta) = 0;
    // Shows text in a modal information box owned by the frame; returns once
    // it is closed. The text is shown as it is, never used as a template.
    virtual void showNotice(std::u16string_view text) = 0;
};

// Data windows and their panes, as the watchers name them.
enum : int {
    kPlacesWindow = 0, // places (pane 0) and overlays (pane 1)
    kLayersWindow = 1, // layers (pane 0) and business search (pane 1)
    kEmptyWindow = 2, // no panes: its refreshes find nothing
};

struct WatchRow {
    const char16_t* path; // from root
    mwWatchCallback callback;
};

// The sixteen watches, in the order they are registered.
const std::array<WatchRow, 16>& watchTable();

// Registers the table's watches on a queue of its own, with the target as
// the callbacks' context, and takes them off the values again when it goes:
// a value changed after the frame is gone posts nowhere. Main thread.
class Watchers {
public:
    // Registers on the values of the current arena's root; a path the tree
    // lacks is skipped.
    explicit Watchers(WatchTarget& target);
    ~Watchers();
    Watchers(const Watchers&) = delete;
    Watchers& operator=(const Watchers&) = delete;

    // Runs the queued events (the pump calls this); returns how many ran.
    int dispatch() { return queue.dispatch(); }
    mwChangeQueue& changeQueue() { return queue; }
    // Watches registered (paths found).
    int registered() const { return registeredCount; }

private:
    mwChangeQueue queue;
    int registeredCount = 0;
};

// The busy cursor's counter: starts and finishes of requests. It never goes
// below zero, so an extra finish cannot leave a later start without a cursor.
class BusyCounter {
public:
    // Adds delta; answers whether the frame is busy afterwards.
    bool add(int delta)
    {
        count += delta;
        if (count > 0)
            return true;
        count = 0;
        return false;
    }
    int value() const { return count; }

private:
    int count = 0;
};

} // namespace mainframe
