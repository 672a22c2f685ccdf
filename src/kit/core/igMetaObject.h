// igMetaObject: the run-time description of one kit class (name, parent,
// size, field descriptors, instance function, proxies), and its registration.
// A meta object is itself an igObject whose class is igMetaObject.
//
// Registration and the class lists are not locked: classes register from
// start-up and the main thread only.
#pragma once

#include "kit/core/igObject.h"

class igMetaObject;
using igMetaGetter = igMetaObject* (*)();
using igInstanceFunction = igObject* (*)(igMemoryPool*);
using igFieldListFunction = void (*)();
using igRegistrationHook = void (*)();
using igRegistrationCallback = void (*)(igMetaObject*);

class igMetaObject : public igObject {
public:
    static igMetaObject* _Meta;
    static igMetaObject* getClassMeta() { return _Meta; }
    static void registerClass();
    static igObject* instantiate(igMemoryPool* pool);

    // Registration state bits of _validity.
    static constexpr int kParentLinked = 1;
    static constexpr int kNamed = 2;
    static constexpr int kRegistered = 4;
    static constexpr int kInProgress = 8;

    // A new, empty meta object: an ordinary instance once igMetaObject is
    // registered, before that one built by hand with the bootstrap values.
    static igMetaObject* create(igMemoryPool* pool);

    // The one registration function; see igMetaObject.cpp for its steps.
    static void registerClass(bool abstract, igMetaObject** metaPointer, igMetaGetter parentGetter,
        igMetaGetter ownGetter, const char* name, int size, igInstanceFunction instanceFunction,
        igFieldListFunction fieldList, igRegistrationHook hook, igRegistrationCallback callback);

    bool isRegistered() const { return (_validity & kRegistered) != 0; }
    igObject* createInstance();
    // Null for an unregistered class, an abstract class without proxy, or when
    // the pool gives no memory. Follows the chain of abstract proxies.
    igObject* createInstanceInPool(igMemoryPool* pool);

    void setParent(igMetaObject* parent);
    void setName(const char* name);
    void addField(igMetaField* field);
    void appendField(igMetaField* field);
    igMetaField* getField(int index) const;
    int getFieldCount() const;
    igMetaField* findField(const char* name) const;
    int findFieldPosition(const igMetaField* field) const;
    // Puts field at position (re-declaration of an inherited field).
    void replaceField(int position, igMetaField* field);
    void assignCoreIndex();
    void layoutFields();
    // Position of cls in the type table, inserting it and its missing ancestors
    // (ancestors first) with one reference each.
    static int getTypeTableIndex(__internalObjectList* table, igMetaObject* cls);

    void userDestruct() override;
    // After an IGB load: the loaded lists and own descriptors gain the
    // references the reader did not give them.
    void onReferenceFixup() override;

    int32_t _id = -1;
    int32_t _index = -1;
    int32_t _majorVersion = 0;
    int32_t _minorVersion = 0;
    bool _volatile = false;
    bool _persistent = true;
    bool _abstractState = false;
    const char* _name = nullptr;
    int32_t _runTimeSize = -1;
    int32_t _validity = 0;
    __internalObjectList* _metaFields = nullptr;
    int32_t _instanceCount = 0;
    __internalObjectList* _instances = nullptr;
    __internalObjectList* _children = nullptr;
    igMetaObject* _parent = nullptr;
    igMetaGetter _abstractProxy = nullptr;
    igMetaGetter _writeProxy = nullptr;
    igObject* _templateObject = nullptr;
    int32_t _sizeofSize = -1;
    void (*_setupFunction)(igMetaObject*) = nullptr;
    void (*_cleanupFunction)() = nullptr;
    igInstanceFunction _instanceFunction = nullptr;
    igMetaGetter _getMetaObjectFunction = nullptr;
    uint16_t _requiredAlignment = 4;

    // Not fields. The class's meta pointer, cleared when the meta object goes,
    // so that a later start-up never reaches freed memory through it.
    igMetaObject** _metaPointer = nullptr;
    // For a field type: its prototype descriptor.
    igMetaField* _typePrototype = nullptr;
    // Whether a scene file may make instances of this class. Only plain data
    // classes say so: a file must never create threads, files, pools or
    // class descriptions.
    bool _loadableData = false;
};

// The class whose _name equals name; null before the core is bootstrapped.
igMetaObject* coreFindMetaObject(const char* name);
