// igRegistryValueList: the object list class of the kit registry's values.
#pragma once

#include "kit/core/igObjectList.h"

class igRegistryValueList : public igObjectList {
    IG_DECLARE_CLASS(igRegistryValueList)
    igMetaObject* getElementMeta() override;
};
