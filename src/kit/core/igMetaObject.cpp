/*
 * Creates, registers, lays out and tears down the run-time class descriptions that the passes in
 * igObject.cpp walk. Registration copies the parent's descriptor pointers into the class's own
 * list, lets the class append its fields, then assigns offsets and indices, so a parent must have
 * its fields before a child links to it. Inherited descriptors are shared, and a descriptor counts
 * as inherited when the parent holds the same pointer at the same position; layout and destruction
 * both rest on that. The state bits in _validity let registration be re-entered or repeated
 * without doing a step twice.
 */
#include "kit/core/igMetaObject.h"

#include "kit/core/ClassSystemFields.h"
#include "kit/core/igCore.h"
#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igMetaField.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringPool.h"

#include <cstring>
#include <new>

igMetaObject* igMetaObject::_Meta = nullptr;
igMetaObject* igObject::_Meta = nullptr;

igObject* igObject::instantiate(igMemoryPool* pool)
{
    return kit::instantiateClass<igObject>(_Meta, pool);
}

void igMetaObject::registerClass()
{
    registerClass(false, &_Meta, &igObject::getClassMeta, &getClassMeta, "igMetaObject",
        static_cast<int>(sizeof(igMetaObject)), &instantiate, &kit::declareMetaObjectFields, nullptr, nullptr);
}

igObject* igMetaObject::instantiate(igMemoryPool* pool)
{
    return kit::instantiateClass<igMetaObject>(_Meta, pool);
}

igMetaObject* igMetaObject::create(igMemoryPool* pool)
{
    if (_Meta != nullptr && _Meta->isRegistered())
        return static_cast<igMetaObject*>(_Meta->createInstanceInPool(pool));
    // Bootstrap path: no field list exists yet for igMetaObject, so none of the construct, default
    // and reset passes run. The values they would set, and the field list that addField needs, are
    // filled in by hand below.
    if (pool == nullptr)
        pool = igMemoryPool::getCurrentPool();
    void* memory = igObject::allocateInstance(sizeof(igMetaObject), 0, pool);
    if (memory == nullptr)
        return nullptr;
    auto* meta = new (memory) igMetaObject();
    meta->bootstrapConstruct(_Meta, 1);
    meta->_id = 0;
    meta->_index = 0;
    meta->_majorVersion = 1;
    meta->_runTimeSize = 0;
    meta->_metaFields = __internalObjectList::createByHand(pool);
    return meta;
}

void igMetaObject::registerClass(bool abstract, igMetaObject** metaPointer, igMetaGetter parentGetter,
    igMetaGetter ownGetter, const char* name, int size, igInstanceFunction instanceFunction,
    igFieldListFunction fieldList, igRegistrationHook hook, igRegistrationCallback callback)
{
    if (*metaPointer == nullptr) {
        *metaPointer = create(nullptr);
        if (*metaPointer == nullptr)
            return;
    }
    igMetaObject* meta = *metaPointer;
    meta->_metaPointer = metaPointer;
    // Getters and hooks called below may come back for the same class; this bit makes the inner
    // call return while the outer one finishes. _validity is 15 while the last steps run and 7
    // afterwards.
    if ((meta->_validity & kInProgress) != 0)
        return;
    meta->_validity |= kInProgress;
    if ((meta->_validity & kRegistered) == 0) {
        bool namedNow = false;
        if ((meta->_validity & kNamed) == 0) {
            if ((meta->_validity & kParentLinked) == 0) {
                // The parent's fields must be in the list before fieldList appends the class's
                // own, so that an inherited field has the same position in both classes.
                meta->setParent(parentGetter != nullptr ? parentGetter() : nullptr);
                meta->_validity |= kParentLinked;
            }
            meta->setName(name);
            meta->_sizeofSize = size;
            meta->_getMetaObjectFunction = ownGetter;
            meta->_abstractState = abstract;
            if (!abstract)
                meta->_instanceFunction = instanceFunction;
            if (fieldList != nullptr)
                fieldList();
            meta->assignCoreIndex();
            meta->_validity |= kNamed;
            namedNow = true;
        }
        // layoutFields also sets kRegistered, so the setup function, hook and callback below can
        // already create instances of the class.
        meta->layoutFields();
        if (meta->_setupFunction != nullptr)
            meta->_setupFunction(meta);
        if (namedNow && hook != nullptr)
            hook();
        if (callback != nullptr)
            callback(meta);
        meta->_validity |= kRegistered;
    }
    meta->_validity &= ~kInProgress;
}

igObject* igMetaObject::createInstance()
{
    return createInstanceInPool(igMemoryPool::getCurrentPool());
}

igObject* igMetaObject::createInstanceInPool(igMemoryPool* pool)
{
    igMetaObject* cls = this;
    while (cls != nullptr && cls->isRegistered()) {
        // The proxy is tested before the abstract flag, so a concrete class with a proxy is
        // redirected too. Each class reached must itself be registered, and the chain has to end
        // in a class without a proxy or the loop does not finish.
        if (cls->_abstractProxy != nullptr) {
            cls = cls->_abstractProxy();
            continue;
        }
        if (cls->_abstractState || cls->_instanceFunction == nullptr)
            return nullptr;
        return cls->_instanceFunction(pool);
    }
    return nullptr;
}

void igMetaObject::setParent(igMetaObject* parent)
{
    if (parent == nullptr)
        return;
    if (parent->_children == nullptr)
        parent->_children = __internalObjectList::createByHand(parent->getMemoryPool());
    if (parent->_children != nullptr)
        parent->_children->append(this);
    // Appends the parent's descriptors as they stand at this moment; fields the parent gains later
    // do not reach this class.
    _parent = parent;
    for (int i = 0; i < parent->getFieldCount(); ++i)
        addField(parent->getField(i));
}

void igMetaObject::setName(const char* name)
{
    igAssignString(&_name, igStringPool::getDefault()->intern(name));
    // igAssignString took its own reference; drop the one intern gave.
    igStringPool::release(_name);
}

void igMetaObject::addField(igMetaField* field)
{
    _metaFields->append(field);
}

void igMetaObject::appendField(igMetaField* field)
{
    // igDeclareField returns null when the descriptor cannot be created; such a field is left out
    // of the class.
    if (field == nullptr)
        return;
    field->finishField();
    addField(field);
}

igMetaField* igMetaObject::getField(int index) const
{
    return static_cast<igMetaField*>(_metaFields->get(index));
}

int igMetaObject::getFieldCount() const
{
    return _metaFields->getCount();
}

// Linear search by exact name that skips unnamed descriptors and returns the first match, or null.
igMetaField* igMetaObject::findField(const char* name) const
{
    for (int i = 0; i < getFieldCount(); ++i) {
        igMetaField* field = getField(i);
        if (field->_fieldName != nullptr && std::strcmp(field->_fieldName, name) == 0)
            return field;
    }
    return nullptr;
}

int igMetaObject::findFieldPosition(const igMetaField* field) const
{
    return _metaFields->find(field);
}

// Changes this class's list alone. The parent keeps its own descriptor at that position, and the
// differing pointers mark the field as re-declared for layoutFields and userDestruct.
void igMetaObject::replaceField(int position, igMetaField* field)
{
    _metaFields->ensureCapacity(position);
    _metaFields->set(position, field);
    if (position >= _metaFields->getCount())
        _metaFields->setCount(position + 1);
}

void igMetaObject::assignCoreIndex()
{
    __internalObjectList* classes = coreGetClassList();
    if (classes == nullptr)
        return;
    // A class that is already listed keeps its position, so a repeated call does not change
    // _index.
    int position = classes->find(this);
    if (position < 0) {
        classes->append(this);
        position = classes->getCount() - 1;
    }
    _index = position;
}

// Member fields keep the offsets they were declared with. Run-time fields get negative offsets,
// growing downwards from the object's start into the prefix that allocateInstance reserves.
// Alignments must be powers of two for the masks to work.
void igMetaObject::layoutFields()
{
    int runTimeOffset = 0;
    int runTimeCount = 0;
    int required = 4;
    int layoutAlignment = 4;
    for (int i = 0; i < getFieldCount(); ++i) {
        igMetaField* field = getField(i);
        if (field->_externalEnumStorage != nullptr)
            *field->_externalEnumStorage = field;
        int alignment = field->getAlignment();
        if (alignment > required)
            required = alignment;
        if (field->_isRunTime) {
            ++runTimeCount;
            // Rounds towards lower addresses. A 4-byte field with alignment 4 gets -4; an 8-byte
            // field with alignment 8 after it gets (-4 - 8) & ~7 = -16.
            runTimeOffset = (runTimeOffset - field->_size) & ~(alignment - 1);
            field->_offset = runTimeOffset;
            continue;
        }
        bool inherited = _parent != nullptr && field->_offset < _parent->_sizeofSize && i < _parent->getFieldCount()
            && _parent->getField(i) == field;
        if (!inherited) {
            field->_parentMetaObject = this;
            // Run-time fields are left out of this numbering: position 7 after two run-time fields
            // gives 5. readBinaryTagged adds the run-time count back when it matches tags.
            field->_internalIndex = static_cast<int16_t>(i - runTimeCount);
        }
        if (alignment > layoutAlignment)
            layoutAlignment = alignment;
    }
    _requiredAlignment = static_cast<uint16_t>(required);
    if (_sizeofSize != -1)
        _runTimeSize = -(runTimeOffset & ~(layoutAlignment - 1));
    // Set before the hooks run, so that a hook sees a registered class.
    _validity |= kRegistered;
    if (igCore* core = coreGet(); core != nullptr && core->layoutHooks != nullptr) {
        for (int i = 0; i < core->layoutHooks->getCount(); ++i) {
            // The list stores function pointers as object pointers, hence the cast back.
            reinterpret_cast<igLayoutHook>(core->layoutHooks->get(i))(this);
        }
    }
}

int igMetaObject::getTypeTableIndex(__internalObjectList* table, igMetaObject* cls)
{
    int found = table->find(cls);
    if (found >= 0)
        return found;
    // Insertion starts at the old end, so indices handed out earlier stay valid. With three
    // entries and a class C whose parent B is missing, C goes to 3, then B takes 3 and pushes C to
    // 4, which is returned. The walk stops at the first ancestor already present.
    int position = table->getCount();
    for (igMetaObject* c = cls; c != nullptr && (c == cls || table->find(c) < 0); c = c->_parent) {
        table->append(nullptr);
        for (int i = table->getCount() - 1; i > position; --i)
            table->set(i, table->get(i - 1));
        table->set(position, c);
        c->addRef();
    }
    return table->getCount() - 1;
}

void igMetaObject::userDestruct()
{
    if (_metaPointer != nullptr && *_metaPointer == this)
        *_metaPointer = nullptr;
    if (_parent != nullptr && _parent->_children != nullptr) {
        int position = _parent->_children->find(this);
        if (position >= 0)
            _parent->_children->remove(position);
    }
    if (_metaFields != nullptr) {
        int inherited = _parent != nullptr ? _parent->getFieldCount() : 0;
        for (int i = 0; i < getFieldCount(); ++i) {
            igMetaField* field = getField(i);
            // A descriptor shared with the parent is the parent's to release. Own and re-declared
            // ones are released here, which needs the parent's list to be still intact.
            if (i >= inherited || field != _parent->getField(i))
                igRelease(field);
        }
        // The list is emptied because its pointers may now refer to freed descriptors, and the
        // release pass still follows userDestruct.
        _metaFields->setCount(0);
    }
    if (_children != nullptr) {
        _children->release();
        _children = nullptr;
    }
}

void igMetaObject::onReferenceFixup()
{
    igAddRef(_children);
    igAddRef(_metaFields);
    for (int i = 0; _metaFields != nullptr && i < getFieldCount(); ++i) {
        igMetaField* field = getField(i);
        // An own descriptor gains the reference that userDestruct later gives back; one that names
        // another class is left alone.
        if (field->_parentMetaObject == this)
            field->addRef();
    }
}

igMetaObject* coreFindMetaObject(const char* name)
{
    if (!coreIsBootstrapped() || name == nullptr)
        return nullptr;
    __internalObjectList* classes = coreGetClassList();
    for (int i = 0; i < classes->getCount(); ++i) {
        auto* meta = static_cast<igMetaObject*>(classes->get(i));
        if (meta != nullptr && meta->_name != nullptr && std::strcmp(meta->_name, name) == 0)
            return meta;
    }
    return nullptr;
}
