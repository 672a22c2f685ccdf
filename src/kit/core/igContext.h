// igContext: the base of objects that own optional, separately implemented
// capabilities, their extensions. Every registered class below igContextExt
// is an extension; a context lists those classes once, on first demand, and
// creates at most one instance of each extension it is asked for by name.
//
// The list is taken from the classes registered at the first query: classes
// registered later are not seen by that context. Main thread only, like the
// rest of the kit's object graph.
#pragma once

#include "kit/core/igClass.h"

class igContextExt;
class igContextExtInfoList;
class igContextExtList;

class igContext : public igObject {
    IG_DECLARE_CLASS(igContext)

    virtual void emptyOperation() { }
    // Nothing here; a visual context makes its GL context when pending.
    virtual void ensureContext() { }
    virtual bool isVisualContext() { return false; }
    // The list of extension classes, built when needed; null when there is no
    // extension class at all.
    virtual igContextExtInfoList* getExtensionInfoList();
    // This context's instance of the extension class called name, created and
    // attached on first demand. Null when no extension class has that name,
    // when it cannot be instantiated or when it declines this context. The
    // result carries no added reference: the context holds it.
    virtual igContextExt* getExtension(const char* name);

    // The extension class whose name equals name byte for byte, or null.
    igMetaObject* findExtensionClass(const char* name);
    // The first instance held of cls or of a class derived from it, or null.
    igContextExt* findExtensionInstance(igMetaObject* cls);

    igContextExtInfoList* _pExtList = nullptr; // null until the first query
    int32_t _iNumExts = 0; // the size of _pExtList
    igContextExtList* _pExtInstances = nullptr; // made with the context

private:
    void buildExtensionList();
    void ensureExtensionList()
    {
        if (_pExtList == nullptr)
            buildExtensionList();
    }
};
