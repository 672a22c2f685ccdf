// The pools as kit classes: igMemoryPool is abstract and hands out
// igMallocMemoryPool in its place; a heap pool is written under the abstract
// name. The heap pool's lock is not described: it is not a kit object.
#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igMetaField.h"

namespace {

void declareMemoryPoolFields()
{
    igMemoryPool::_Meta->_abstractProxy = &igMallocMemoryPool::getClassMeta;
}

void declareMallocMemoryPoolFields()
{
    using P = igMallocMemoryPool;
    igMetaObject* cls = P::_Meta;
    cls->_writeProxy = &igMemoryPool::getClassMeta;
    cls->appendField(igDeclareField<igUnsignedLongMetaField>(cls, "_allocedBytes", IG_OFFSET(P, _allocedBytes)));
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_elementSize", IG_OFFSET(P, _elementSize)));
    cls->appendField(igDeclareField<igIntMetaField>(cls, "_nAllocs", IG_OFFSET(P, _nAllocs)));
    cls->appendField(igDeclareField<igIntMetaField>(cls, "_nFrees", IG_OFFSET(P, _nFrees)));
    auto* maxSize = igDeclareField<igUnsignedLongMetaField>(cls, "_maxSize", IG_OFFSET(P, _maxSize));
    maxSize->setDefault64(UINT64_MAX);
    cls->appendField(maxSize);
    cls->appendField(igDeclareField<igUnsignedLongMetaField>(cls, "_size", IG_OFFSET(P, _size)));
    auto* alignment = igDeclareField<igUnsignedShortMetaField>(cls, "_alignment", IG_OFFSET(P, _alignment));
    alignment->setDefault32(4);
    cls->appendField(alignment);
    cls->appendField(igDeclareField<igBoolMetaField>(cls, "_isActive", IG_OFFSET(P, _isActive)));
}

} // namespace

IG_DEFINE_BOOTSTRAP_CLASS(igMemoryPool, igObject, true, &declareMemoryPoolFields, nullptr)
IG_DEFINE_CLASS(igMallocMemoryPool, igMemoryPool, false, &declareMallocMemoryPoolFields, nullptr, nullptr)
