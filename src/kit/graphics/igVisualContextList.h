// igVisualContextList: the process-wide list of live visual contexts. The
// first context made creates it, each context appends itself and takes its
// position as its index, a destroyed context removes itself, and the list
// goes when it is empty, so indices start from 0 again. The list does not
// count references to its contexts. Main thread only.
#pragma once

#include "kit/core/igObjectList.h"

class igVisualContext;

class igVisualContextList : public igNonRefCountedObjectList {
    IG_DECLARE_CLASS(igVisualContextList)

    igMetaObject* getElementMeta() override;

    // Appends context, creating the list first; answers the count before.
    static int32_t join(igVisualContext* context);
    // Removes context; releases the list when it becomes empty.
    static void leave(igVisualContext* context);
    // The live list, null while no context exists.
    static igVisualContextList* get();
};
