/*
 * Keeps one global error handler alive between the core's start and shutdown, creating it after
 * the first and releasing it before the second.
 */
#include "kit/core/KitStartup.h"

#include "kit/core/igCore.h"

namespace {

igErrorHandler* gErrorHandler = nullptr;

} // namespace

IG_DEFINE_CLASS(igErrorHandler, igObject, false, nullptr, nullptr, nullptr)

igErrorHandler* igErrorHandler::getInstance()
{
    return gErrorHandler;
}

void igErrorHandler::makeInstance()
{
    if (gErrorHandler == nullptr)
        gErrorHandler = igErrorHandler::create();
}

void igErrorHandler::releaseInstance()
{
    igRelease(gErrorHandler);
    // Null lets a later makeInstance create a fresh instance.
    gErrorHandler = nullptr;
}

KitCoreStartup::KitCoreStartup()
{
    coreStartup();
    igErrorHandler::makeInstance();
}

KitCoreStartup::~KitCoreStartup()
{
    igErrorHandler::releaseInstance();
    coreShutdown();
}
