// The kit core part's start reference and its error-handler object.
//
// A program holds one KitCoreStartup for as long as it uses the kit (in
// practice a static object of its main unit, constructed before main): it
// takes one start count of the core, registers the classes the core part
// keeps with it and makes the error-handler object; its destruction at exit
// releases that object and drops the count, shutting the core down when it
// was the last. Its start and end run on one thread, like the core's.
#pragma once

#include "kit/core/igClass.h"

// The kit's error-handler object: no fields of its own. One instance lives
// from the core part's start to its end.
class igErrorHandler : public igObject {
    IG_DECLARE_CLASS(igErrorHandler)

    // The living instance, or null.
    static igErrorHandler* getInstance();
    // Registers the class and makes the instance unless one lives.
    static void makeInstance();
    // Releases the instance, if any.
    static void releaseInstance();
};

class KitCoreStartup {
public:
    KitCoreStartup();
    ~KitCoreStartup();
    KitCoreStartup(const KitCoreStartup&) = delete;
    KitCoreStartup& operator=(const KitCoreStartup&) = delete;
};
