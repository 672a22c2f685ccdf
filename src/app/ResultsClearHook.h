// Views that show search results register here. The business search runs the
// hooks on the main thread before it frees its results (the "Search" tree's
// drawables and the values of root.export.results), so a view empties itself
// while what it points at still exists instead of touching it after the free.
// A hook registers itself for its whole life. Main thread only.
#pragma once

class ResultsClearHook {
public:
    ResultsClearHook();
    virtual ~ResultsClearHook();
    ResultsClearHook(const ResultsClearHook&) = delete;
    ResultsClearHook& operator=(const ResultsClearHook&) = delete;

    // Drops every reference to the current results.
    virtual void clearResultViews() = 0;
};

// Runs every registered hook, in registration order; the search calls it
// right before the results go.
void runResultsClearHooks();
// The number of live hooks (start-up's seam list reports whether one exists).
int resultsClearHookCount();
