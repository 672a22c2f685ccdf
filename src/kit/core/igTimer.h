// The kit's stopwatch. igTimer is the interface; creating one by type gives
// an igWin32LongTimer (through the abstract igLongTimer), which reads the
// kit clock (Clock.h). Times are signed 64-bit nanoseconds.
//
// While running, elapsed = now - _startTime + _additionalTime; while stopped,
// elapsed = _additionalTime. Resets load _resetTime into _additionalTime.
// A timer belongs to one thread at a time.
#pragma once

#include "kit/core/igClass.h"

#include <cstdint>

namespace kit {
class Clock;
}

class igTimer : public igObject {
    IG_DECLARE_CLASS(igTimer)

    virtual double getResolutionSeconds() = 0;
    // Nanoseconds per counter tick, truncated.
    virtual int64_t getResolution() = 0;
    virtual double getElapsedSeconds() = 0;
    virtual int64_t getElapsed() = 0;
    // Resumes a stopped timer; a running one keeps its start.
    virtual void start() = 0;
    // Pauses a running timer, keeping what it has counted.
    virtual void stop() = 0;
    // Back to the reset time; a running timer keeps running.
    virtual void reset() = 0;
    virtual void resetAndStop() = 0;
    // Back to the reset time, running from now.
    virtual void restart() = 0;
    virtual void setResetTime(int64_t nanoseconds) = 0;
    virtual void setResetTimeSeconds(double seconds) = 0;
    virtual double getResetTimeSeconds() = 0;
    virtual int64_t getResetTime() = 0;
    virtual bool isStopped() = 0;
    // The clock now, in nanoseconds.
    virtual int64_t getCurrentTime() = 0;
};

class igLongTimer : public igTimer {
    IG_DECLARE_CLASS(igLongTimer)

    double getResolutionSeconds() override;
    double getElapsedSeconds() override;
    int64_t getElapsed() override;
    void start() override;
    void stop() override;
    void reset() override;
    void resetAndStop() override;
    void restart() override;
    void setResetTime(int64_t nanoseconds) override;
    void setResetTimeSeconds(double seconds) override;
    double getResetTimeSeconds() override;
    int64_t getResetTime() override;
    bool isStopped() override;

    int64_t _startTime = 0;
    int64_t _additionalTime = 0;
    int64_t _resetTime = 0;
    bool _isStopped = true;
};

class igWin32LongTimer : public igLongTimer {
    IG_DECLARE_CLASS(igWin32LongTimer)

    int64_t getResolution() override;
    int64_t getCurrentTime() override;

    // The clock this timer reads; null (the default) reads the kit clock.
    // Not a field: copies read the kit clock.
    void setClock(kit::Clock* clock) { _clock = clock; }

private:
    kit::Clock& clock() const;

    kit::Clock* _clock = nullptr;
};
