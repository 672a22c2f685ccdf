// igCore: the kit core singleton, alive while at least one user holds a
// start-up reference. The first coreStartup builds the class system by hand
// (the meta objects of the meta objects, the basic field types, the first
// pool), registers the core classes and starts the kit's services: the
// configuration from "zoredoz.ini", reporting, the resource manager, the file
// search path and the kit timer. The last coreShutdown releases the services
// and takes the class system apart in an order that never uses a class after
// its meta object is gone, clearing every class pointer so that a later
// start-up builds afresh.
//
// Start-up and shutdown run on one thread (static initialisation, exit or
// the main thread); the counter is not locked.
#pragma once

#include "kit/core/igObject.h"

#include <cstdint>

class igMallocMemoryPool;
class igRegistry;
class igResource;
class igTimer;

using igLayoutHook = void (*)(igMetaObject*);

struct igCore {
    bool bootstrapped = false;
    int bootstrapClassCount = 0;
    int bootstrapPrototypeCount = 0;
    bool bootstrapping = false;
    __internalObjectList* classList = nullptr;
    __internalObjectList* layoutHooks = nullptr; // of igLayoutHook, cast to void*
    igMallocMemoryPool* firstPool = nullptr;
    igRegistry* registry = nullptr; // the kit configuration ("zoredoz.ini")
    igResource* resourceManager = nullptr;
    bool showLeaksOnExit = false;
    int stringPoolStatisticsLevel = 0;
};

void coreStartup();
void coreShutdown();
// Null while the core is down.
igCore* coreGet();
bool coreIsBootstrapped();
bool coreIsBootstrapping();
// Every named class in core-index order, and the field-type prototypes.
__internalObjectList* coreGetClassList();
__internalObjectList* coreGetPrototypeList();
// The kit timer, started with the core; null while the core is down.
igTimer* coreGetTimer();

// A start-up reference held by a static object: each part of the kit that
// defines classes keeps one, so the core lives until the last part is done.
class CoreStartupRef {
public:
    CoreStartupRef() { coreStartup(); }
    ~CoreStartupRef() { coreShutdown(); }
    CoreStartupRef(const CoreStartupRef&) = delete;
    CoreStartupRef& operator=(const CoreStartupRef&) = delete;
};
