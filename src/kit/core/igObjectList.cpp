/*
 * Stores object pointers in growable lists, one kind holding a reference for each element and one
 * only pointing. The typed lists differ just in the element class they report and register. Each
 * base list redeclares its inherited data block with the same object-reference element type,
 * marked counted or uncounted. The lookups return borrowed pointers without adding a reference,
 * and the sorted ones share one binary search over a 32-bit field.
 */
#include "kit/core/igObjectList.h"

#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"

#include <cstring>

namespace {

igMetaField* objectElement()
{
    return igObjectRefMetaField::getClassMeta()->_typePrototype;
}

void declareObjectListFields()
{
    igDataList::redeclareDataOf(igObjectList::_Meta, objectElement(), true);
}

void declareNonRefCountedFields()
{
    igDataList::redeclareDataOf(igNonRefCountedObjectList::_Meta, objectElement(), false);
}

// Registering a list of a class of its own registers that class too.
void registerShortList()
{
    igShortList::getClassMeta();
}

void registerStringObj()
{
    igStringObj::getClassMeta();
}

uint32_t keyOf(const igObject* element, const igMetaField* field)
{
    // Copies four raw bytes at the field's offset, so the element must not be null and the field
    // must be 32 bits wide.
    uint32_t key;
    std::memcpy(&key, reinterpret_cast<const char*>(element) + field->_offset, sizeof(key));
    return key;
}

} // namespace

IG_DEFINE_CLASS(igObjectList, igDataList, false, &declareObjectListFields, nullptr, nullptr)
IG_DEFINE_CLASS(igNonRefCountedObjectList, igDataList, false, &declareNonRefCountedFields, nullptr, nullptr)
IG_DEFINE_CLASS(igMetaObjectList, igObjectList, false, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igShortListList, igObjectList, false, &registerShortList, nullptr, nullptr)
IG_DEFINE_CLASS(igStringObjectList, igObjectList, false, &registerStringObj, nullptr, nullptr)

igMetaObject* kit::ObjectSlots::getElementMeta()
{
    return igObject::getClassMeta();
}

igMetaObject* igMetaObjectList::getElementMeta()
{
    return igMetaObject::getClassMeta();
}

igMetaObject* igShortListList::getElementMeta()
{
    return igShortList::getClassMeta();
}

igMetaObject* igStringObjectList::getElementMeta()
{
    return igStringObj::getClassMeta();
}

void igObjectList::append(igObject* object)
{
    // The reference is taken before the pointer is stored. An unchanged _count afterwards means
    // nothing was stored, so the reference is given back.
    igAddRef(object);
    int32_t index = _count;
    appendValue(object);
    if (_count == index)
        igRelease(object);
}

int32_t igObjectList::appendUnique(igObject* object)
{
    for (int32_t i = 0; i < _count; ++i) {
        if (get(i) == object)
            return i;
    }
    append(object);
    return _count - 1;
}

void igObjectList::setCount(int32_t count)
{
    auto** slots = static_cast<igObject**>(_data);
    if (count > _count) {
        // Growth leaves the new slots null.
        resizePointers(count);
        return;
    }
    for (int32_t i = count; i < _count; ++i) {
        igObject* element = slots[i];
        // The slot is cleared before the release, since a last release runs destruction hooks that
        // must not find a dying object here.
        slots[i] = nullptr;
        igRelease(element);
    }
    _count = count;
}

igObject* igObjectList::findByStringField(igMetaField* field, const char* text) const
{
    if (field == nullptr || text == nullptr)
        return nullptr;
    for (int32_t i = 0; i < _count; ++i) {
        igObject* element = get(i);
        if (element == nullptr)
            continue;
        const char* value
            = *reinterpret_cast<const char* const*>(reinterpret_cast<const char*>(element) + field->_offset);
        if (value != nullptr && std::strcmp(value, text) == 0)
            return element;
    }
    return nullptr;
}

int32_t igObjectList::binarySearchByField(igMetaField* field, uint32_t key) const
{
    if (field == nullptr)
        return -1;
    if (_count == 0)
        return 0;
    int32_t low = 0;
    int32_t high = _count - 1;
    while (low < high) {
        int32_t middle = (low + high) >> 1;
        uint32_t value = keyOf(get(middle), field);
        if (value < key)
            low = middle + 1;
        else if (value > key)
            high = middle - 1;
        else
            return middle;
    }
    // One last compare chooses between this slot and the next. With keys 10, 20, 30, a search for
    // 25 ends at low 2 and returns 2, while 35 returns 3. Among equal keys, whichever one is hit
    // first is returned.
    return keyOf(get(low), field) < key ? low + 1 : low;
}

igObject* igObjectList::findSortedByField(igMetaField* field, uint32_t key) const
{
    int32_t index = binarySearchByField(field, key);
    // The index equals _count when key is above every element or the list is empty.
    if (index < 0 || index >= _count)
        return nullptr;
    igObject* element = get(index);
    return keyOf(element, field) == key ? element : nullptr;
}
