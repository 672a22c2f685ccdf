/*
 * Describes to the class system the record that pairs an extension's class with its name, and the
 * list of such records that igContext fills and searches.
 */
#include "kit/core/igContextExtInfo.h"

#include "kit/core/igRefMetaField.h"

namespace {

void declareExtensionInfoFields()
{
    using I = igContextExtInfo;
    igMetaObject* cls = I::_Meta;
    auto* meta = igDeclareField<igObjectRefMetaField>(cls, "_pMeta", IG_OFFSET(I, _pMeta));
    // _pMeta refers to a class object, so the referent class is igMetaObject itself.
    meta->_metaObject = igMetaObject::getClassMeta();
    cls->appendField(meta);
    cls->appendField(igDeclareField<igStringMetaField>(cls, "_pName", IG_OFFSET(I, _pName)));
    auto* vendor = igDeclareField<igMemoryRefMetaField>(cls, "_pVendorName", IG_OFFSET(I, _pVendorName));
    // The memory reference takes its element type from the char field's prototype, whereas _pName
    // is a string field.
    vendor->_memType = igCharMetaField::getClassMeta()->_typePrototype;
    cls->appendField(vendor);
}

// Registering the list registers its element class.
void registerExtensionInfo()
{
    igContextExtInfo::getClassMeta();
}

} // namespace

IG_DEFINE_CLASS(igContextExtInfo, igObject, false, &declareExtensionInfoFields, nullptr, nullptr)
IG_DEFINE_CLASS(igContextExtInfoList, igObjectList, false, &registerExtensionInfo, nullptr, nullptr)

igMetaObject* igContextExtInfoList::getElementMeta()
{
    return igContextExtInfo::getClassMeta();
}
