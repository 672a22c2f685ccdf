/*
 * Describes igIgbNode and igIgbLeaf to the kit, one meta field for each member, so that the reader
 * can fill them from a file by field position.
 */
#include "kit/igb/IgbFixture.h"

#include "kit/core/KitFields.h"

namespace {

igMemoryRefMetaField* appendBlock(igMetaObject* cls, const char* name, int offset, igMetaField* elementType)
{
    auto* field = igDeclareField<igMemoryRefMetaField>(cls, name, offset);
    field->_memType = elementType;
    // The members declared through here are owned blocks, unlike _raw, which gets a plain raw
    // reference field.
    field->_destruct = true;
    cls->appendField(field);
    return field;
}

void declareNodeFields()
{
    using N = igIgbNode;
    igMetaObject* cls = N::_Meta;
    // The order fixes the field numbers: after igNamedObject's four, _value is 4 and _children 10,
    // so _extra of igIgbLeaf is 11, as IgbReaderTest asserts.
    kit::appendField<igIntMetaField>(cls, "_value", IG_OFFSET(N, _value));
    kit::appendField<igFloatMetaField>(cls, "_scale", IG_OFFSET(N, _scale));
    kit::appendField<igStringMetaField>(cls, "_label", IG_OFFSET(N, _label));
    kit::appendObjectRef(cls, "_child", IG_OFFSET(N, _child), igIgbNode::getClassMeta());
    appendBlock(cls, "_block", IG_OFFSET(N, _block), igCharMetaField::getClassMeta()->_typePrototype);
    kit::appendField<igRawRefMetaField>(cls, "_raw", IG_OFFSET(N, _raw));
    appendBlock(cls, "_children", IG_OFFSET(N, _children), igObjectRefMetaField::getClassMeta()->_typePrototype);
}

void declareLeafFields()
{
    kit::appendField<igIntMetaField>(igIgbLeaf::_Meta, "_extra", IG_OFFSET(igIgbLeaf, _extra));
}

} // namespace

IG_DEFINE_CLASS(igIgbLeaf, igIgbNode, false, &declareLeafFields, nullptr, nullptr)
IG_DEFINE_CLASS(igIgbNode, igNamedObject, false, &declareNodeFields, nullptr, nullptr)
