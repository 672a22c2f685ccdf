// Drawables for the pointer tests: a control (or map object) that logs every
// pointer call it gets and is hit inside pos +- size, and a root that asks
// its children in order.
#pragma once

#include "common/dbase/Drawable.h"
#include "navigation/PointerTracker.h"

#include <string>
#include <vector>

class LoggingDrawable : public mwDrawable {
public:
    LoggingDrawable(std::string label, std::vector<std::string>& eventLog, uint32_t type)
        : tag(std::move(label))
        , log(eventLog)
        , typeCode(type)
    {
    }
    uint32_t getTypeCode() const override { return typeCode; }
    mwDrawable* pick(Vec3d p, PointerTracker* tracker) override
    {
        if (p.x <= pos.x - size.x || p.x >= pos.x + size.x || p.y <= pos.y - size.y || p.y >= pos.y + size.y)
            return nullptr;
        if (tracker != nullptr)
            tracker->recordHit(this, p);
        return this;
    }
    void trigger(PointerTracker*) override { log.push_back("trigger " + tag); }
    void release(PointerTracker*) override { log.push_back("release " + tag); }
    void sustain(PointerTracker*) override { log.push_back("sustain " + tag); }
    void pointerEnter(PointerTracker*) override { log.push_back("enter " + tag); }
    void pointerLeave(PointerTracker*) override { log.push_back("leave " + tag); }

    std::string tag;
    std::vector<std::string>& log;
    uint32_t typeCode;
};

class RootDrawable : public mwDrawable {
public:
    mwDrawable* pick(Vec3d p, PointerTracker* tracker) override
    {
        for (mwDrawable* child : children) {
            if (mwDrawable* hit = child->pick(p, tracker))
                return hit;
        }
        return nullptr;
    }
    std::vector<mwDrawable*> children;
};

inline constexpr uint32_t kButtonType = 0x41000001;
