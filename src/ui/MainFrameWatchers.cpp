#include "ui/MainFrameWatchers.h"

#include "common/registry/Type.h"

#include <string>

namespace mainframe {

namespace {

// Which list of a pane changed (the refresh argument).
enum : int {
    kWorldPlaces = 1,
    kMyPlaces = 2,
    kHiresPlaces = 4,
    kLayerList = 1,
    kShown = 2,
    kCategories = 1,
    kResults = 2,
};
enum : int { kFirstPane = 0, kSecondPane = 1 };
constexpr bool kAtOnce = false;
constexpr bool kPosted = true;

WatchTarget& targetOf(void* context)
{
    return *static_cast<WatchTarget*>(context);
}

// A flag event: the snapshot of a bool that is now true.
bool becameTrue(const mwValue* snapshot)
{
    return snapshot && snapshot->kind() == mwKind::Bool && snapshot->data.b != 0;
}

int EvWorldPlacesChange(const mwValue* snapshot, void* context)
{
    if (snapshot)
        targetOf(context).refreshDataWindow(kPlacesWindow, kFirstPane, kWorldPlaces, kAtOnce);
    return 1;
}

int EvHiresPlacesChange(const mwValue* snapshot, void* context)
{
    if (snapshot)
        targetOf(context).refreshDataWindow(kPlacesWindow, kFirstPane, kHiresPlaces, kAtOnce);
    return 1;
}

int EvMyPlacesChange(const mwValue* snapshot, void* context)
{
    if (snapshot)
        targetOf(context).refreshDataWindow(kPlacesWindow, kFirstPane, kMyPlaces, kAtOnce);
    return 1;
}

int EvLayersChange(const mwValue* snapshot, void* context)
{
    if (snapshot) {
        targetOf(context).refreshDataWindow(kLayersWindow, kFirstPane, kLayerList, kAtOnce);
        targetOf(context).refreshDataWindow(kEmptyWindow, kFirstPane, kLayerList, kAtOnce);
    }
    return 1;
}

int EvShowingChange(const mwValue* snapshot, void* context)
{
    if (snapshot) {
        targetOf(context).refreshDataWindow(kLayersWindow, kFirstPane, kShown, kAtOnce);
        targetOf(context).refreshDataWindow(kEmptyWindow, kFirstPane, kShown, kAtOnce);
    }
    return 1;
}

int EvCategoriesChange(const mwValue* snapshot, void* context)
{
    if (snapshot)
        targetOf(context).refreshDataWindow(kLayersWindow, kSecondPane, kCategories, kAtOnce);
    return 1;
}

int EvSearchResultsChange(const mwValue* snapshot, void* context)
{
    if (snapshot)
        targetOf(context).refreshDataWindow(kLayersWindow, kSecondPane, kResults, kPosted);
    return 1;
}

// Only a change to true counts: clearing a start or finish flag is not a
// request starting or ending.
int EvSearchControlStart(const mwValue* snapshot, void* context)
{
    if (becameTrue(snapshot)) {
        targetOf(context).setBusy(+1);
        targetOf(context).refreshDataWindow(kLayersWindow, kSecondPane, kResults, kPosted);
    }
    return 1;
}

int EvSearchControlFinish(const mwValue* snapshot, void* context)
{
    if (becameTrue(snapshot)) {
        targetOf(context).setBusy(-1);
        targetOf(context).refreshDataWindow(kLayersWindow, kSecondPane, kResults, kPosted);
    }
    return 1;
}

int EvAddressControlStart(const mwValue* snapshot, void* context)
{
    if (becameTrue(snapshot))
        targetOf(context).setBusy(+1);
    return 1;
}

int EvAddressControlFinish(const mwValue* snapshot, void* context)
{
    if (becameTrue(snapshot))
        targetOf(context).setBusy(-1);
    return 1;
}

// The text is the event's own copy, taken when the value changed; the box is
// modal, and while it is open the pump runs later events, which may set the
// live value again and free the text it held.
int showErrorText(const mwValue* snapshot, void* context)
{
    if (!snapshot || snapshot->kind() != mwKind::String || !snapshot->data.s || !snapshot->data.s[0])
        return 1;
    const std::u16string text(snapshot->data.s);
    targetOf(context).showNotice(text);
    return 1;
}

int EvAddressControlError(const mwValue* snapshot, void* context)
{
    return showErrorText(snapshot, context);
}

int EvSearchControlError(const mwValue* snapshot, void* context)
{
    return showErrorText(snapshot, context);
}

constexpr std::array<WatchRow, 16> kWatches { {
    { u"export.places.newWorldPlaces", EvWorldPlacesChange },
    { u"export.places.newHiresPlaces", EvHiresPlacesChange },
    { u"export.places.myPlaces", EvMyPlacesChange },
    { u"export.layers", EvLayersChange },
    { u"export.categories", EvCategoriesChange },
    { u"export.nowShowing", EvShowingChange },
    { u"export.nowShowing.places", EvShowingChange },
    { u"showingRefreshed", EvShowingChange },
    { u"searchControl.resultsChanged", EvSearchResultsChange },
    { u"export.results", EvSearchResultsChange },
    { u"searchControl.start", EvSearchControlStart },
    { u"searchControl.finish", EvSearchControlFinish },
    { u"addressControl.start", EvAddressControlStart },
    { u"addressControl.finish", EvAddressControlFinish },
    { u"addressControl.errorMsg", EvAddressControlError },
    { u"searchControl.errorMsg", EvSearchControlError },
} };

} // namespace

const std::array<WatchRow, 16>& watchTable()
{
    return kWatches;
}

Watchers::Watchers(WatchTarget& target)
{
    for (const WatchRow& row : kWatches) {
        if (mwValue* value = findValue(row.path)) {
            value->addWatch(&queue, row.callback, &target);
            ++registeredCount;
        }
    }
}

Watchers::~Watchers()
{
    // The watch records belong to their values (a value frees its own), so
    // they are found again rather than kept: a value destroyed meanwhile took
    // its records with it. What remains is turned off, not unlinked.
    for (const WatchRow& row : kWatches) {
        if (mwValue* value = findValue(row.path)) {
            for (mwWatch* watch = value->watches; watch; watch = watch->next) {
                if (watch->queue == &queue)
                    watch->queue = nullptr;
            }
        }
    }
}

} // namespace mainframe
