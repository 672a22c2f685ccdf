// igContextExt: the base of every context extension, and the list a context
// keeps its extension instances in. An extension class decides whether it
// serves a given context (isSupported) and learns the context it was made
// for (attach).
#pragma once

#include "kit/core/igContext.h"
#include "kit/core/igObjectList.h"

class igContextExt : public igContext {
    IG_DECLARE_CLASS(igContextExt)

    // Whether this extension works with context; an instance that declines is
    // released again and not remembered.
    virtual bool isSupported(igContext*) { return true; }
    // Called once, after the context has taken the instance.
    virtual void attach(igContext*) { }
};

class igContextExtList : public igObjectList {
    IG_DECLARE_CLASS(igContextExtList)
    igMetaObject* getElementMeta() override;

    igContextExt* getExtension(int32_t index) const { return static_cast<igContextExt*>(get(index)); }
};
