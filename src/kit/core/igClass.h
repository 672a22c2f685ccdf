// The per-class functions every kit class provides, generated from one
// pattern: registration, the class getter, creation and the instance function.
//
//   class igFoo : public igObject { IG_DECLARE_CLASS(igFoo) ... };
//   IG_DEFINE_CLASS(igFoo, igObject, false, fieldList, hook, callback)
//
// Classes register lazily through their getter. The classes of the core's
// bootstrap set use IG_DEFINE_BOOTSTRAP_CLASS instead: their getter never
// registers (the bootstrap registers them in a fixed order).
#pragma once

#include "kit/core/igMetaObject.h"

#include <new>
#include <type_traits>

// Byte offset of a member of a kit class, for field declarations. The classes
// are not standard-layout (they have virtual functions) but use single
// inheritance only, where the compiler gives a well-defined offset.
#define IG_OFFSET(Class, member)                                                                                       \
    ([]() {                                                                                                            \
        _Pragma("GCC diagnostic push")                                                                                 \
            _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<int>(offsetof(Class, member)); \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }())

#define IG_DECLARE_CLASS(Class)                                                                                        \
public:                                                                                                                \
    static igMetaObject* _Meta;                                                                                        \
    static void registerClass();                                                                                       \
    static igMetaObject* getClassMeta();                                                                               \
    static Class* createInPool(igMemoryPool* pool);                                                                    \
    static Class* create()                                                                                             \
    {                                                                                                                  \
        return createInPool(nullptr);                                                                                  \
    }                                                                                                                  \
    static igObject* instantiate(igMemoryPool* pool);

namespace kit {

// The instance function of a class: the allocation with its run-time prefix,
// the constructors, then setMeta. While the class is not registered yet (the
// core's bootstrap), the reduced bootstrap construction runs instead.
template <class Class> igObject* instantiateClass(igMetaObject* meta, igMemoryPool* pool)
{
    if constexpr (std::is_abstract_v<Class>) {
        return nullptr;
    } else {
        bool registered = meta != nullptr && meta->isRegistered();
        void* memory = igObject::allocateInstance(sizeof(Class), registered ? meta->_runTimeSize : 0, pool);
        if (memory == nullptr)
            return nullptr;
        Class* object = new (memory) Class();
        if (registered) {
            object->setMeta(meta);
        } else {
            object->bootstrapConstruct(meta, 1);
        }
        return object;
    }
}

// Creation by class: through the meta object once the class is registered,
// through the instance function directly before.
template <class Class> Class* createClass(igMetaObject* meta, igMemoryPool* pool)
{
    if (meta != nullptr && meta->isRegistered())
        return static_cast<Class*>(meta->createInstanceInPool(pool));
    return static_cast<Class*>(instantiateClass<Class>(meta, pool));
}

} // namespace kit

#define IG_DEFINE_CLASS_COMMON(Class, Parent, abstract, fieldList, hook, callback)                                     \
    igMetaObject* Class::_Meta = nullptr;                                                                              \
    void Class::registerClass()                                                                                        \
    {                                                                                                                  \
        igMetaObject::registerClass(abstract, &Class::_Meta, &Parent::getClassMeta, &Class::getClassMeta, #Class,      \
            static_cast<int>(sizeof(Class)), &Class::instantiate, fieldList, hook, callback);                          \
    }                                                                                                                  \
    igObject* Class::instantiate(igMemoryPool* pool)                                                                   \
    {                                                                                                                  \
        return kit::instantiateClass<Class>(_Meta, pool);                                                              \
    }                                                                                                                  \
    Class* Class::createInPool(igMemoryPool* pool)                                                                     \
    {                                                                                                                  \
        return kit::createClass<Class>(getClassMeta(), pool);                                                          \
    }

#define IG_DEFINE_CLASS(Class, Parent, abstract, fieldList, hook, callback)                                            \
    IG_DEFINE_CLASS_COMMON(Class, Parent, abstract, fieldList, hook, callback)                                         \
    igMetaObject* Class::getClassMeta()                                                                                \
    {                                                                                                                  \
        if (_Meta == nullptr || !_Meta->isRegistered())                                                                \
            registerClass();                                                                                           \
        return _Meta;                                                                                                  \
    }

#define IG_DEFINE_BOOTSTRAP_CLASS(Class, Parent, abstract, fieldList, callback)                                        \
    IG_DEFINE_CLASS_COMMON(Class, Parent, abstract, fieldList, nullptr, callback)                                      \
    igMetaObject* Class::getClassMeta()                                                                                \
    {                                                                                                                  \
        return _Meta;                                                                                                  \
    }

#define IG_DEFINE_BOOTSTRAP_CLASS_WITH_HOOK(Class, Parent, abstract, fieldList, hook, callback)                        \
    IG_DEFINE_BOOTSTRAP_CLASS(Class, Parent, abstract, fieldList, callback)
