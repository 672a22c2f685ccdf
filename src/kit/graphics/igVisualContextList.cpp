/*
 * Keeps one global list of contexts behind static calls: join() makes it on demand and leave()
 * gives it up with the last context, so a pointer from get() must not be held across leave().
 */
#include "kit/graphics/igVisualContextList.h"

#include "kit/graphics/igVisualContext.h"

namespace {

// Held by the list itself (one reference) while any context lives.
igVisualContextList* gContexts = nullptr;

} // namespace

IG_DEFINE_CLASS(igVisualContextList, igNonRefCountedObjectList, false, nullptr, nullptr, nullptr)

igMetaObject* igVisualContextList::getElementMeta()
{
    return igVisualContext::getClassMeta();
}

int32_t igVisualContextList::join(igVisualContext* context)
{
    if (gContexts == nullptr)
        gContexts = igVisualContextList::create();
    // Creation can fail; the -1 then means the context is not listed.
    if (gContexts == nullptr)
        return -1;
    int32_t index = gContexts->getCount();
    gContexts->appendPointer(context);
    return index;
}

void igVisualContextList::leave(igVisualContext* context)
{
    if (gContexts == nullptr)
        return;
    for (int32_t i = 0; i < gContexts->getCount(); ++i) {
        if (gContexts->getPointer(i) == context) {
            gContexts->removePointer(i);
            break;
        }
    }
    if (gContexts->getCount() == 0) {
        igVisualContextList* list = gContexts;
        // Cleared before the release, so get() and join() cannot meet a list that is going away.
        gContexts = nullptr;
        list->release();
    }
}

igVisualContextList* igVisualContextList::get()
{
    return gContexts;
}
