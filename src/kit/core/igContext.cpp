// The extension list of a context is the subtree of igContextExt in the class
// tree, in depth-first pre-order, without igContextExt itself: an abstract
// extension comes before its implementations, and asking for it by name
// yields an instance of its abstract proxy.
#include "kit/core/igContext.h"

#include "kit/core/igContextExt.h"
#include "kit/core/igContextExtInfo.h"
#include "kit/core/igInternalObjectList.h"
#include "kit/core/igRefMetaField.h"

#include <cstring>
#include <vector>

namespace {

void declareContextFields()
{
    using C = igContext;
    igMetaObject* cls = C::_Meta;
    cls->appendField(igDeclareField<igObjectRefMetaField>(cls, "_pExtList", IG_OFFSET(C, _pExtList)));
    cls->appendField(igDeclareField<igIntMetaField>(cls, "_iNumExts", IG_OFFSET(C, _iNumExts)));
    auto* instances = igDeclareField<igObjectRefMetaField>(cls, "_pExtInstances", IG_OFFSET(C, _pExtInstances));
    instances->_construct = true;
    cls->appendField(instances);
}

// The list classes are registered only once igContext is complete: the
// extension list's element class derives from igContext, and registering it
// from inside igContext's field list would copy an unfinished field list.
void registerContextLists()
{
    igMetaObject* cls = igContext::_Meta;
    static_cast<igObjectRefMetaField*>(cls->findField("_pExtList"))->_metaObject = igContextExtInfoList::getClassMeta();
    static_cast<igObjectRefMetaField*>(cls->findField("_pExtInstances"))->_metaObject
        = igContextExtList::getClassMeta();
}

// cls and the classes below it, each followed by the subtrees of its
// children in list order.
void collectSubtree(igMetaObject* cls, std::vector<igMetaObject*>& classes)
{
    classes.push_back(cls);
    if (cls->_children == nullptr)
        return;
    for (int i = 0; i < cls->_children->getCount(); ++i)
        collectSubtree(static_cast<igMetaObject*>(cls->_children->get(i)), classes);
}

} // namespace

IG_DEFINE_CLASS(igContext, igObject, true, &declareContextFields, &registerContextLists, nullptr)

void igContext::buildExtensionList()
{
    _pExtList = igContextExtInfoList::createInPool(getMemoryPool());
    _iNumExts = 0;
    if (_pExtList == nullptr)
        return;
    std::vector<igMetaObject*> classes;
    if (igMetaObject* root = coreFindMetaObject("igContextExt"))
        collectSubtree(root, classes);
    if (classes.size() <= 1)
        return;
    _iNumExts = static_cast<int32_t>(classes.size() - 1);
    _pExtList->setCount(_iNumExts);
    for (int32_t i = 0; i < _iNumExts && i < _pExtList->getCount(); ++i) {
        igContextExtInfo* info = igContextExtInfo::createInPool(getMemoryPool());
        if (info == nullptr)
            continue;
        igMetaObject* extension = classes[static_cast<size_t>(i) + 1];
        extension->addRef();
        info->_pMeta = extension;
        igAssignString(&info->_pName, extension->_name);
        // The slot takes over the creation reference.
        _pExtList->setPointer(i, info);
    }
}

igContextExtInfoList* igContext::getExtensionInfoList()
{
    ensureExtensionList();
    return _iNumExts > 0 ? _pExtList : nullptr;
}

igMetaObject* igContext::findExtensionClass(const char* name)
{
    ensureExtensionList();
    if (_iNumExts <= 0 || _pExtList == nullptr || name == nullptr)
        return nullptr;
    for (int32_t i = 0; i < _pExtList->getCount(); ++i) {
        const igContextExtInfo* info = _pExtList->getInfo(i);
        if (info != nullptr && info->_pName != nullptr && std::strcmp(info->_pName, name) == 0)
            return info->_pMeta;
    }
    return nullptr;
}

igContextExt* igContext::findExtensionInstance(igMetaObject* cls)
{
    if (_pExtInstances == nullptr || cls == nullptr)
        return nullptr;
    for (int32_t i = 0; i < _pExtInstances->getCount(); ++i) {
        igContextExt* extension = _pExtInstances->getExtension(i);
        if (extension != nullptr && extension->isOfType(cls))
            return extension;
    }
    return nullptr;
}

igContextExt* igContext::getExtension(const char* name)
{
    igMetaObject* cls = findExtensionClass(name);
    if (cls == nullptr)
        return nullptr;
    if (igContextExt* found = findExtensionInstance(cls))
        return found;
    // Without the instance list nothing could hold the new instance.
    if (_pExtInstances == nullptr)
        return nullptr;
    igObject* created = cls->createInstanceInPool(getMemoryPool());
    if (created == nullptr)
        return nullptr;
    // An abstract proxy outside the extension tree would not be one.
    if (!created->isOfType(igContextExt::getClassMeta())) {
        created->release();
        return nullptr;
    }
    auto* extension = static_cast<igContextExt*>(created);
    if (!extension->isSupported(this)) {
        extension->release();
        return nullptr;
    }
    _pExtInstances->append(extension);
    extension->release();
    extension->attach(this);
    return extension;
}
