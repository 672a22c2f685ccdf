// Start-up and shutdown of the kit core.
//
// Bootstrap order (the class system built by hand): the first pool; the meta
// object of igMetaObject, made its own class; __internalObjectList; igObject
// and igMetaField; the thirteen basic field types; igObject's three header
// fields; the class list (igObject, igMetaObject, igMetaField) and the
// prototype list; then registration of igMetaField and the basic types (each
// makes its prototype), igMetaObject, __internalObjectList and igMemoryPool.
// Only then is the core bootstrapped: pool codes and class look-up switch on,
// and the remaining core classes register normally.
//
// Teardown: classes and prototypes made after bootstrap are released through
// the class system, newest first. The bootstrap classes describe one another
// (igMetaObject is its own class), so they are freed directly, without
// destruction, after every class pointer has been cleared.
#include "kit/core/igCore.h"

#include "kit/core/KitStartup.h"
#include "kit/core/igContextExt.h"
#include "kit/core/igFile.h"
#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igObjectList.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igReport.h"
#include "kit/core/igResourceManager.h"
#include "kit/core/igStringObj.h"
#include "kit/core/igStringPool.h"
#include "kit/core/igThreadManager.h"
#include "kit/core/igTimer.h"
#include "kit/core/igVectorBlend.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

igCore* gCore = nullptr;
uint64_t gStartupCount = 0;
__internalObjectList* gPrototypes = nullptr;
igTimer* gTimer = nullptr;
// The configuration made at start-up. The core's registry member may be
// pointed elsewhere while the kit runs (tests hand it their own); the
// reference made here is released here whatever it points to.
igRegistry* gStartupRegistry = nullptr;
bool gBannerPrinted = false;

// The one line the kit prints when it first starts in a process.
const char* const kBanner = "Scene-graph kit core started.\n";

struct BootstrapClass {
    igMetaObject** meta;
    const char* name;
    void (*registration)();
};

// The basic field types, in bootstrap order; their prototypes take the
// positions 0-11 (the abstract igRefMetaField makes none).
const BootstrapClass kBasicFieldTypes[] = {
    { &igBoolMetaField::_Meta, "igBoolMetaField", &igBoolMetaField::registerClass },
    { &igCharMetaField::_Meta, "igCharMetaField", &igCharMetaField::registerClass },
    { &igShortMetaField::_Meta, "igShortMetaField", &igShortMetaField::registerClass },
    { &igUnsignedShortMetaField::_Meta, "igUnsignedShortMetaField", &igUnsignedShortMetaField::registerClass },
    { &igIntMetaField::_Meta, "igIntMetaField", &igIntMetaField::registerClass },
    { &igUnsignedIntMetaField::_Meta, "igUnsignedIntMetaField", &igUnsignedIntMetaField::registerClass },
    { &igUnsignedLongMetaField::_Meta, "igUnsignedLongMetaField", &igUnsignedLongMetaField::registerClass },
    { &igEnumMetaField::_Meta, "igEnumMetaField", &igEnumMetaField::registerClass },
    { &igRefMetaField::_Meta, "igRefMetaField", &igRefMetaField::registerClass },
    { &igRawRefMetaField::_Meta, "igRawRefMetaField", &igRawRefMetaField::registerClass },
    { &igMemoryRefMetaField::_Meta, "igMemoryRefMetaField", &igMemoryRefMetaField::registerClass },
    { &igStringMetaField::_Meta, "igStringMetaField", &igStringMetaField::registerClass },
    { &igObjectRefMetaField::_Meta, "igObjectRefMetaField", &igObjectRefMetaField::registerClass },
};

igMetaObject* createNamedMeta(igMetaObject** pointer, const char* name)
{
    igMetaObject* meta = igMetaObject::create(nullptr);
    meta->setName(name);
    meta->_metaPointer = pointer;
    *pointer = meta;
    return meta;
}

// igObject's header fields, made before any field type is registered. None
// is reset or written; the object counts its class itself.
void declareObjectHeaderFields()
{
    igMetaObject* cls = igObject::_Meta;
    auto* meta = igObjectRefMetaField::create();
    meta->setFieldInfo("_meta", nullptr, IG_OFFSET(igObject, _meta), cls);
    meta->_metaObject = igMetaObject::_Meta;
    meta->_refCounted = false;
    meta->_shallowCopyMethod = 1;
    meta->_deepCopyMethod = 1;
    meta->_resetMethod = 3;
    meta->_persistent = false;
    cls->appendField(meta);
    for (const char* name : { "_refCount", "_memPoolIndex" }) {
        auto* word = igUnsignedIntMetaField::create();
        word->setFieldInfo(name, nullptr, IG_OFFSET(igObject, _refWord), cls);
        word->_resetMethod = 3;
        word->_persistent = false;
        cls->appendField(word);
    }
}

void coreBootstrap()
{
    igCore* core = gCore;
    core->bootstrapping = true;

    igMemoryPool::createRegistries();
    void* poolMemory = std::malloc(sizeof(igMallocMemoryPool));
    auto* pool = new (poolMemory) igMallocMemoryPool();
    pool->_refWord = 1;
    pool->_alignment = 1;
    pool->activate();
    igMemoryPool::registerPool(pool);
    igMemoryPool::setDefaultPool(pool);
    igMemoryPool::setCurrentPool(pool);
    core->firstPool = pool;

    igMetaObject* metaMeta = createNamedMeta(&igMetaObject::_Meta, "igMetaObject");
    metaMeta->_meta = metaMeta;
    metaMeta->addRef();
    igMetaObject* listMeta = createNamedMeta(&__internalObjectList::_Meta, "__internalObjectList");
    for (igMetaObject* made : { metaMeta, listMeta }) {
        made->_metaFields->_meta = listMeta;
        listMeta->addRef();
    }
    createNamedMeta(&igObject::_Meta, "igObject");
    createNamedMeta(&igMetaField::_Meta, "igMetaField");
    for (const BootstrapClass& type : kBasicFieldTypes)
        createNamedMeta(type.meta, type.name);

    declareObjectHeaderFields();
    listMeta->_parent = igObject::_Meta;

    core->classList = __internalObjectList::createByHand(pool);
    core->layoutHooks = __internalObjectList::createByHand(pool);
    for (igMetaObject* cls : { igObject::_Meta, igMetaObject::_Meta, igMetaField::_Meta })
        core->classList->append(cls);
    gPrototypes = __internalObjectList::createByHand(pool);

    igMetaObject* objectMeta = igObject::_Meta;
    if (!objectMeta->isRegistered()) {
        objectMeta->_instanceFunction = &igObject::instantiate;
        objectMeta->_getMetaObjectFunction = &igObject::getClassMeta;
        objectMeta->_sizeofSize = static_cast<int>(sizeof(igObject));
        objectMeta->_index = 0;
        objectMeta->_validity |= igMetaObject::kParentLinked | igMetaObject::kNamed;
        objectMeta->layoutFields();
    }

    igMetaField::registerClass();
    for (const BootstrapClass& type : kBasicFieldTypes)
        type.registration();
    igMetaObject::registerClass();
    __internalObjectList::registerClass();
    igMemoryPool::registerClass();

    // Descriptors made before their types existed learn their type index now.
    static_cast<igMemoryRefMetaField*>(igMetaField::_Meta->findField("_default"))->_memType
        = igCharMetaField::_Meta->_typePrototype;
    for (int c = 0; c < core->classList->getCount(); ++c) {
        auto* cls = static_cast<igMetaObject*>(core->classList->get(c));
        for (int i = 0; i < cls->getFieldCount(); ++i) {
            igMetaField* field = cls->getField(i);
            igMetaField* prototype = field->getTypePrototype();
            field->_typeIndex = prototype != nullptr ? prototype->_internalIndex : -1;
        }
    }

    core->bootstrapped = true;
    igMemoryPool::setBootstrapped(true);
    core->bootstrapClassCount = core->classList->getCount();
    core->bootstrapPrototypeCount = gPrototypes->getCount();

    igFloatMetaField::registerClass();
    igLongMetaField::registerClass();
    igUnsignedCharMetaField::registerClass();
    igRefMetaField::_Meta->_typePrototype = igRawRefMetaField::_Meta->_typePrototype;

    igMallocMemoryPool::registerClass();
    pool->_meta = igMallocMemoryPool::_Meta;
    pool->_meta->addRef();
    pool->_meta->release();
}

// Every object the bootstrap classes own, gathered before any is freed so
// that no class is read after its memory is gone.
struct BootstrapRemains {
    std::vector<igMetaObject*> classes;
    std::vector<igMetaField*> fields;
    std::vector<__internalObjectList*> lists;
};

void addList(BootstrapRemains& remains, __internalObjectList* list)
{
    if (list != nullptr)
        remains.lists.push_back(list);
}

void freeDirectly(igMemoryPool* pool, void* block)
{
    if (block != nullptr)
        pool->free(block);
}

void coreDestroyMetaObjects()
{
    igCore* core = gCore;
    igMemoryPool* pool = core->firstPool;

    igFile::setSearchFilePath(nullptr);
    core->layoutHooks->release();
    core->layoutHooks = nullptr;

    for (int i = gPrototypes->getCount() - 1; i >= core->bootstrapPrototypeCount; --i) {
        auto* prototype = static_cast<igMetaField*>(gPrototypes->get(i));
        if (prototype->_meta != nullptr)
            prototype->_meta->_typePrototype = nullptr;
        prototype->release();
    }
    gPrototypes->setCount(core->bootstrapPrototypeCount);

    // igMallocMemoryPool's only counted reference is the first pool's class.
    igMetaObject* poolClass = core->firstPool->_meta;
    core->firstPool->_meta = nullptr;
    for (int i = core->classList->getCount() - 1; i >= core->bootstrapClassCount; --i) {
        auto* cls = static_cast<igMetaObject*>(core->classList->get(i));
        core->classList->remove(i);
        if (cls != poolClass)
            cls->release();
    }
    igRelease(poolClass);

    BootstrapRemains remains;
    for (int i = 0; i < gPrototypes->getCount(); ++i)
        remains.fields.push_back(static_cast<igMetaField*>(gPrototypes->get(i)));
    for (int c = 0; c < core->classList->getCount(); ++c) {
        auto* cls = static_cast<igMetaObject*>(core->classList->get(c));
        remains.classes.push_back(cls);
        int inherited = cls->_parent != nullptr ? cls->_parent->getFieldCount() : 0;
        for (int i = 0; i < cls->getFieldCount(); ++i) {
            igMetaField* field = cls->getField(i);
            if (i >= inherited || field != cls->_parent->getField(i))
                remains.fields.push_back(field);
        }
        addList(remains, cls->_metaFields);
        addList(remains, cls->_children);
        addList(remains, cls->_instances);
    }
    addList(remains, core->classList);
    addList(remains, gPrototypes);
    std::sort(remains.fields.begin(), remains.fields.end());
    remains.fields.erase(std::unique(remains.fields.begin(), remains.fields.end()), remains.fields.end());

    for (igMetaObject* cls : remains.classes) {
        if (cls->_metaPointer != nullptr)
            *cls->_metaPointer = nullptr;
    }
    for (igMetaField* field : remains.fields)
        freeDirectly(pool, field->_default);
    for (igMetaField* field : remains.fields)
        freeDirectly(pool, field);
    for (__internalObjectList* list : remains.lists) {
        freeDirectly(pool, list->_data);
        freeDirectly(pool, list);
    }
    for (igMetaObject* cls : remains.classes)
        freeDirectly(pool, cls);
    core->classList = nullptr;
    gPrototypes = nullptr;

    igStringPool::destroyDefault();
    igMemoryPool::destroyRegistries();
    core->firstPool->~igMallocMemoryPool();
    std::free(core->firstPool);
    core->firstPool = nullptr;
}

// The kit's services, after the class system is up. Missing configuration
// leaves every default in place.
void coreStartServices()
{
    igCore* core = gCore;
    igStringObj::registerClass();
    igNamedObject::registerClass();
    igStringObjectList::registerClass();
    igFile::registerClass();
    igRegistry::registerClass();
    igResource::registerClass();

    gStartupRegistry = igRegistry::create();
    core->registry = gStartupRegistry;
    if (core->registry != nullptr)
        core->registry->loadFile(nullptr, nullptr);
    igReportHandler::configure(core->registry);

    core->resourceManager = igResource::create();
    igResource::setCore(core->resourceManager);

    if (core->registry != nullptr) {
        core->registry->getBool(igRegistry::CORE, "showLeaksOnExit", &core->showLeaksOnExit, false, false);
        core->registry->getInt(
            igRegistry::CORE, "stringPoolStatisticsLevel", &core->stringPoolStatisticsLevel, 0, false);
    }
    igFile::loadSearchFilePath();

    gTimer = igTimer::create();
    if (gTimer != nullptr)
        gTimer->start();

    if (!gBannerPrinted) {
        gBannerPrinted = true;
        igPrintf("%s", kBanner);
    }
}

void coreReleaseServices()
{
    igCore* core = gCore;
    // Normally gone already with the core part's start reference; never left
    // holding a class that is about to be taken apart.
    igErrorHandler::releaseInstance();
    igRelease(gTimer);
    gTimer = nullptr;
    core->registry = nullptr;
    igRelease(gStartupRegistry);
    gStartupRegistry = nullptr;
    igResource::setCore(nullptr);
    igRelease(core->resourceManager);
    core->resourceManager = nullptr;
    igThreadManager::releaseMainThread();
    igReportHandler::reset();
    igSetOutputFile(nullptr);
    igSetErrorFile(nullptr);
}

} // namespace

void coreStartup()
{
    if (gStartupCount++ != 0)
        return;
    gCore = new igCore();
    coreBootstrap();
    coreStartServices();
    // The core part's own classes; registering igThread sets up the thread
    // manager and the main-thread object.
    igContextExt::registerClass();
    igVectorBlending::registerClass();
    igThreadList::registerClass();
    igThread::registerClass();
    igThreadManager::registerClass();
}

void coreShutdown()
{
    if (gStartupCount == 0 || --gStartupCount != 0)
        return;
    coreReleaseServices();
    coreDestroyMetaObjects();
    delete gCore;
    gCore = nullptr;
}

igTimer* coreGetTimer()
{
    return gTimer;
}

igCore* coreGet()
{
    return gCore;
}

bool coreIsBootstrapped()
{
    return gCore != nullptr && gCore->bootstrapped;
}

bool coreIsBootstrapping()
{
    return gCore != nullptr && gCore->bootstrapping;
}

__internalObjectList* coreGetClassList()
{
    return gCore != nullptr ? gCore->classList : nullptr;
}

__internalObjectList* coreGetPrototypeList()
{
    return gPrototypes;
}
