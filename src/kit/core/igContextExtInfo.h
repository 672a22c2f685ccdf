// igContextExtInfo: one entry of a context's list of extension classes: the
// class, its interned name, and a vendor name the kit core leaves null.
#pragma once

#include "kit/core/igObjectList.h"

class igContextExtInfo : public igObject {
    IG_DECLARE_CLASS(igContextExtInfo)

    igMetaObject* _pMeta = nullptr; // counted
    const char* _pName = nullptr; // interned
    char* _pVendorName = nullptr;
};

class igContextExtInfoList : public igObjectList {
    IG_DECLARE_CLASS(igContextExtInfoList)
    igMetaObject* getElementMeta() override;

    igContextExtInfo* getInfo(int32_t index) const { return static_cast<igContextExtInfo*>(get(index)); }
};
