/*
 * Measures elapsed time by adding finished intervals to a stored total and, while running, the
 * interval since the last start. start, stop and the resets move between the two states and alone
 * change the total; the seconds variants convert and pass on to the nanosecond ones. The current
 * time comes from the concrete class, which reads its own clock if one was set and otherwise the
 * kit clock.
 */
#include "kit/core/igTimer.h"

#include "kit/core/Clock.h"
#include "kit/core/igMetaField.h"

namespace {

void declareTimerFields()
{
    igTimer::_Meta->_abstractProxy = &igLongTimer::getClassMeta;
}

void declareLongTimerFields()
{
    using T = igLongTimer;
    igMetaObject* cls = T::_Meta;
    cls->_abstractProxy = &igWin32LongTimer::getClassMeta;
    cls->appendField(igDeclareField<igLongMetaField>(cls, "_startTime", IG_OFFSET(T, _startTime)));
    cls->appendField(igDeclareField<igLongMetaField>(cls, "_additionalTime", IG_OFFSET(T, _additionalTime)));
    cls->appendField(igDeclareField<igLongMetaField>(cls, "_resetTime", IG_OFFSET(T, _resetTime)));
    auto* stopped = igDeclareField<igBoolMetaField>(cls, "_isStopped", IG_OFFSET(T, _isStopped));
    // Matches the member initialiser: a new timer is stopped until start or restart is called.
    char isStopped = 1;
    stopped->setDefault(&isStopped);
    cls->appendField(stopped);
}

void declareWin32LongTimerFields()
{
    igWin32LongTimer::_Meta->_writeProxy = &igLongTimer::getClassMeta;
}

// The clock is process-wide and read once: set it up with the class, so the
// first reading of a timer costs no more than any other.
void setUpClock()
{
    kit::kitClock();
}

} // namespace

IG_DEFINE_CLASS(igTimer, igObject, true, &declareTimerFields, nullptr, nullptr)
IG_DEFINE_CLASS(igLongTimer, igTimer, true, &declareLongTimerFields, nullptr, nullptr)
IG_DEFINE_CLASS(igWin32LongTimer, igLongTimer, false, &declareWin32LongTimerFields, &setUpClock, nullptr)

double igLongTimer::getResolutionSeconds()
{
    return kit::nanosecondsToSeconds(getResolution());
}

double igLongTimer::getElapsedSeconds()
{
    return kit::nanosecondsToSeconds(getElapsed());
}

int64_t igLongTimer::getElapsed()
{
    if (_isStopped)
        return _additionalTime;
    return getCurrentTime() - _startTime + _additionalTime;
}

void igLongTimer::start()
{
    // Taking a new start time while running would lose the interval counted so far.
    if (!_isStopped)
        return;
    _isStopped = false;
    _startTime = getCurrentTime();
}

void igLongTimer::stop()
{
    if (_isStopped)
        return;
    // Example: a total of 100, started at 500 and stopped at 550, becomes 150. A second stop
    // returns early, or it would add time from the old start again.
    _additionalTime += getCurrentTime() - _startTime;
    _isStopped = true;
}

void igLongTimer::reset()
{
    _additionalTime = _resetTime;
    // A stopped timer needs no new start time, because start sets one.
    if (!_isStopped)
        _startTime = getCurrentTime();
}

void igLongTimer::resetAndStop()
{
    // The interval in progress is dropped, not added to the total.
    _isStopped = true;
    _additionalTime = _resetTime;
}

void igLongTimer::restart()
{
    _additionalTime = _resetTime;
    _isStopped = false;
    _startTime = getCurrentTime();
}

void igLongTimer::setResetTime(int64_t nanoseconds)
{
    // The elapsed time does not change until the next reset or restart loads this value.
    _resetTime = nanoseconds;
}

void igLongTimer::setResetTimeSeconds(double seconds)
{
    setResetTime(kit::secondsToNanoseconds(seconds));
}

double igLongTimer::getResetTimeSeconds()
{
    return kit::nanosecondsToSeconds(getResetTime());
}

int64_t igLongTimer::getResetTime()
{
    return _resetTime;
}

bool igLongTimer::isStopped()
{
    return _isStopped;
}

kit::Clock& igWin32LongTimer::clock() const
{
    // Chosen anew at each reading, so changing the clock of a running timer would subtract
    // readings of two different clocks.
    return _clock != nullptr ? *_clock : kit::kitClock();
}

int64_t igWin32LongTimer::getResolution()
{
    return clock().getResolution();
}

int64_t igWin32LongTimer::getCurrentTime()
{
    return clock().getCurrentTime();
}
