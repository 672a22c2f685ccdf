// Registration of the graphics kit's classes. The core must be started; call
// once after coreStartup, from the thread that owns the kit. Each part of the
// graphics kit adds one line per class to KitGraphicsStartup.cpp.
#pragma once

class igMetaObject;

void kitGraphicsStartup();

// Every class kitGraphicsStartup registers, by getter; ends with null.
using igGraphicsClassGetter = igMetaObject* (*)();
const igGraphicsClassGetter* kitGraphicsClassGetters();
