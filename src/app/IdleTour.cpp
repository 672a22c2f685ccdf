/*
 * Runs an unattended tour of places as a state machine driven by repeated idle calls to
 * notifyUserActivity. With the tour off, an idle call arms the idle timer, whose callback only
 * sets demoMode.enable. The next idle call starts the walk and the first flight, and later ones
 * wait for the motion to end before arming the hold timer that leads to the next place. Activity
 * without keepTour cancels the timers and clears both flags. The flags live in the settings tree;
 * the walk and the timer state live in gTour.
 */
#include "app/IdleTour.h"

#include "app/AutopilotTarget.h"
#include "app/UiFacade.h"
#include "common/base/Log.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "navigation/Cameras.h"
#include "navigation/MotionModel.h"
#include "navigation/PlaceCycling.h"
#include "navigation/ViewState.h"
#include "platform/win/MessageBox.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kMessageNoTourPlace = 40042;
constexpr int kCaptionIdleTour = 40041;
// A day is 86400000 milliseconds, which fits the unsigned timer delay.
constexpr double kMaxDelaySeconds = 24.0 * 60 * 60;
constexpr const char16_t* kIdleTimer = u"DemoIdleTimeout";
constexpr const char16_t* kJumpTimer = u"DemoJumpTimeout";

struct Frame {
    mwValue* folder; // null: an empty folder
    int32_t next; // index of the folder's next child
};

struct Tour {
    mwValue* root = nullptr;
    IdleTourHooks hooks;
    bool jumpArmed = false;
    bool idleArmed = false;
    bool userActive = false;
    std::vector<Frame> walk; // innermost folder last
    // Places found in this cycle; -1: a whole cycle found none, and the walk
    // stays off until the next reset.
    int cycle = -1;
    // A walk found nothing to visit: the idle start waits for the user to
    // act, so an unattended program does not show the box every idle period.
    bool exhausted = false;
};

Tour gTour;

mwValue* tourSetting(const char16_t* path)
{
    return gTour.root != nullptr ? gTour.root->find(path) : nullptr;
}

// A missing setting, or one that is not a Bool, reads as false, so the tour stays off without its
// settings.
bool tourFlag(const char16_t* path)
{
    mwValue* value = tourSetting(path);
    return value != nullptr && value->kind() == mwKind::Bool && value->getBool();
}

void setTourFlag(const char16_t* path, bool on)
{
    if (mwValue* value = tourSetting(path); value != nullptr && value->kind() == mwKind::Bool)
        value->setBool(on);
}

void traceTour(const char16_t* line)
{
    if (tourFlag(u"logTour"))
        logPrintf(gNoticeChannel, u"%s", line);
}

// The armed flags decide what is cancelled, so whatever sets or ends a timer must keep its flag in
// step.
void cancelTimers()
{
    if (gTour.jumpArmed) {
        traceTour(u"clearDemoJumpTimeout()\n");
        cancelNamedTimer(kJumpTimer);
        gTour.jumpArmed = false;
    }
    if (gTour.idleArmed) {
        traceTour(u"clearDemoIdleTimeout()\n");
        cancelNamedTimer(kIdleTimer);
        gTour.idleArmed = false;
    }
}

void resetDemoMode()
{
    traceTour(u"resetDemoMode()\n");
    gTour.walk.clear();
    mwValue* places = tourSetting(u"export.places");
    mwValue* folder = places != nullptr ? places->find(u"demoPlaces") : nullptr;
    if (folder == nullptr || !folder->isStruct())
        folder = tourSetting(u"export.places.myPlaces");
    // Without either folder the walk has an empty one: nothing to visit.
    if (folder != nullptr && !folder->isStruct())
        folder = nullptr;
    // Even without a folder one frame is pushed. nextTourPlace then runs through its "nothing
    // found" ending instead of returning early on an empty stack.
    gTour.walk.push_back({ folder, 0 });
    gTour.cycle = 0;
}

bool placeChecked(mwValue* place)
{
    return gTour.hooks.placeChecked ? gTour.hooks.placeChecked(place) : hasPlaceInPlacesPane(place);
}

// The stack keeps its position between calls, so each call resumes after the last place. For a
// folder holding A, a subfolder with B, and C, successive calls give A, B, C, then A again.
mwValue* nextTourPlace()
{
    if (gTour.cycle < 0 || gTour.walk.empty())
        return nullptr;
    mwType* placeType = findType(u"<mwPlace>");
    for (;;) {
        // Fetched anew in each round, because pushing or popping a frame invalidates the
        // reference.
        Frame& top = gTour.walk.back();
        if (top.folder != nullptr && top.next < top.folder->childCount()) {
            // The index moves on before the child is examined, so a skipped child is not met again
            // in this pass and the loop always advances.
            mwValue* child = top.folder->childAt(top.next++);
            if (child == nullptr || !child->isStruct())
                continue;
            if (child->type != placeType) {
                // A folder; one nested deeper than any the user makes is not entered.
                if (static_cast<int>(gTour.walk.size()) < kMaxPlaceFolderDepth)
                    gTour.walk.push_back({ child, 0 });
                continue;
            }
            if (child->indexOfChild(u"latitude") < 0 || !placeChecked(child))
                continue;
            if (gTour.hooks.selectPlace)
                gTour.hooks.selectPlace(child);
            else
                selectPlaceInPlacesPane(child);
            ++gTour.cycle;
            return child;
        }
        if (gTour.walk.size() > 1) {
            gTour.walk.pop_back();
            continue;
        }
        top.next = 0;
        // A zero count at the end of the outermost folder means a whole pass found nothing. If the
        // places are unchecked during a tour, the rest of the current pass and one full empty pass
        // go by before it stops.
        if (gTour.cycle == 0) {
            showErrorBox(kMessageNoTourPlace, kCaptionIdleTour, win::MB_ICONERROR);
            gTour.cycle = -1;
            gTour.exhausted = true;
            return nullptr;
        }
        gTour.cycle = 0;
    }
}

double placeNumber(mwValue* place, const char16_t* name)
{
    const double value = settingNumber(place->find(name), 0.0);
    // An infinite or NaN coordinate becomes 0, so the autopilot is not given a target it cannot
    // reach.
    return std::isfinite(value) ? value : 0.0;
}

void jumpDemoMode()
{
    if (!tourFlag(u"demoMode.isActive"))
        return;
    traceTour(u"jumpDemoMode()\n");
    mwValue* place = nextTourPlace();
    if (place == nullptr) {
        // With both flags off, the next idle call goes to setIdleDemoMode, where exhausted keeps
        // the timer from being armed until the user acts.
        setTourFlag(u"demoMode.enable", false);
        setTourFlag(u"demoMode.isActive", false);
        return;
    }
    flyAutopilotToTarget(gTour.root,
        { placeNumber(place, u"longitude"), placeNumber(place, u"latitude"), placeNumber(place, u"altitude"),
            placeNumber(place, u"attitude"), placeNumber(place, u"rotatude") });
    setTourFlag(u"model.draw", true);
}

void startDemoMode()
{
    traceTour(u"startDemoMode()\n");
    cancelTimers();
    resetDemoMode();
    if (tourFlag(u"demoMode.enable")) {
        // Must precede the jump, since jumpDemoMode returns at once while isActive is false.
        setTourFlag(u"demoMode.isActive", true);
        jumpDemoMode();
    }
}

void landedDemoMode()
{
    // Idle calls keep arriving while the view rests at a place. The armed flag makes only the
    // first one set the timer, so the hold is not restarted.
    if (!tourFlag(u"demoMode.isActive") || gTour.jumpArmed)
        return;
    traceTour(u"landedDemoMode()\n");
    traceTour(u"setDemoJumpTimeout()\n");
    const unsigned delay = tourDelayMilliseconds(settingNumber(tourSetting(u"demoMode.holdTime"), 0.0));
    if (delay == 0) {
        jumpDemoMode();
        return;
    }
    setNamedTimer(kJumpTimer, delay, timeoutDemoJump, nullptr);
    gTour.jumpArmed = true;
}

void setIdleDemoMode()
{
    const unsigned delay = tourDelayMilliseconds(settingNumber(tourSetting(u"demoMode.idleTime"), 0.0));
    // An idleTime of zero turns the automatic start off. An armed timer is left running, so the
    // period counts from the first idle call after a stop.
    if (delay == 0 || gTour.idleArmed || gTour.exhausted)
        return;
    traceTour(u"setIdleDemoMode()\n");
    traceTour(u"setDemoIdleTimeout()\n");
    setNamedTimer(kIdleTimer, delay, timeoutDemoIdle, nullptr);
    gTour.idleArmed = true;
}

void notIdleDemoMode()
{
    gTour.userActive = true;
    gTour.exhausted = false;
    traceTour(u"notIdleDemoMode()\n");
}

bool currentMotionIdle()
{
    if (gTour.hooks.motionIdle)
        return gTour.hooks.motionIdle();
    ViewState* view = cameras().viewState;
    // With no view or no motion model there is no flight to wait for, so this counts as landed.
    return view == nullptr || view->current == nullptr || view->current->isIdle();
}

} // namespace

unsigned tourDelayMilliseconds(double seconds)
{
    // Written as a negated comparison so that NaN also gives 0. Otherwise 0.0004 seconds gives 1,
    // 1.5 gives 1500, and anything over a day gives 86400000.
    if (!(seconds > 0))
        return 0;
    // A positive delay shorter than a millisecond still waits one.
    const double milliseconds = std::min(seconds, kMaxDelaySeconds) * 1000.0;
    return milliseconds < 1.0 ? 1u : static_cast<unsigned>(milliseconds);
}

void installIdleTour(mwValue* root, IdleTourHooks hooks)
{
    // Replaces the whole state, including the armed flags, without cancelling timers, so it
    // belongs before the first activity report.
    gTour = Tour {};
    gTour.root = root;
    gTour.hooks = std::move(hooks);
}

void notifyUserActivity(bool active, bool keepTour)
{
    if (gTour.root == nullptr)
        return;
    if (active) {
        if (!keepTour)
            stopDemoMode();
        notIdleDemoMode();
        return;
    }
    // Each idle call takes one branch: wait for idleness, start the tour, handle a landing, or, in
    // mid-flight, ask for another draw.
    if (!tourFlag(u"demoMode.enable"))
        setIdleDemoMode();
    else if (!tourFlag(u"demoMode.isActive"))
        startDemoMode();
    else if (currentMotionIdle())
        landedDemoMode();
    else
        setTourFlag(u"model.draw", true);
}

void stopDemoMode()
{
    if (gTour.root == nullptr)
        return;
    traceTour(u"stopDemoMode()\n");
    cancelTimers();
    // Fresh in this pass: an operator bound to them does not undo the stop.
    for (const char16_t* path : { u"demoMode.isActive", u"demoMode.enable" }) {
        if (mwValue* value = tourSetting(path); value != nullptr && value->kind() == mwKind::Bool) {
            value->data.b = 0;
            value->notifyChanged();
            // Copied after notifyChanged, so that it matches the change stamp as the notification
            // leaves it.
            value->evaluationStamp = value->changeStamp;
        }
    }
}

void stopMotion()
{
    traceTour(u"stopMotion()\n");
    // This returns early when no root is installed, but the motion below is stopped all the same.
    stopDemoMode();
    if (gTour.hooks.stopMotion) {
        gTour.hooks.stopMotion();
    } else if (ViewState* view = cameras().viewState; view != nullptr && view->current != nullptr) {
        view->current->stop();
    }
}

void timeoutDemoIdle(const std::u16string&, void*)
{
    gTour.idleArmed = false;
    setTourFlag(u"model.draw", true);
    // Only enables the tour; the next idle call sees the flag and runs startDemoMode.
    setTourFlag(u"demoMode.enable", true);
    if (gTour.userActive) {
        gTour.userActive = false;
        traceTour(u"timeoutDemoIdle()\n");
    }
}

void timeoutDemoJump(const std::u16string&, void*)
{
    traceTour(u"timeoutDemoJump()\n");
    // Cleared before the jump, so the landing that follows can arm the timer again.
    gTour.jumpArmed = false;
    jumpDemoMode();
}
