/*
 * Keeps the process-wide list of running thread objects and builds the manager together with the
 * object for the main thread. Set-up can be reached from the registration of igThread or of
 * igThreadManager, and whichever finishes last does the work, once. The list does not count
 * references, so addThread takes one by hand and removeThread leaves it for its caller to release.
 * List access goes through ListLock, which also holds off cancellation.
 */
#include "kit/core/igThreadManager.h"

#include "kit/core/igRefMetaField.h"
#include "kit/core/igSemaphore.h"

namespace {

igThreadManager* gManager = nullptr;
igThread* gMainThread = nullptr;
// True while the two objects are being created. Creating them can register classes whose hooks
// lead back to createManagerAndMainThread, and gManager is still null at that point.
bool gSettingUp = false;

void declareManagerFields()
{
    using M = igThreadManager;
    igMetaObject* cls = M::_Meta;
    cls->_abstractProxy = &igPthreadThreadManager::getClassMeta;
    cls->_volatile = true;
    auto* list = igDeclareField<igObjectRefMetaField>(cls, "_threadList", IG_OFFSET(M, _threadList));
    list->_metaObject = igNonRefCountedThreadList::getClassMeta();
    list->_construct = true;
    cls->appendField(list);
    auto* sema = igDeclareField<igObjectRefMetaField>(cls, "_sema", IG_OFFSET(M, _sema));
    sema->_metaObject = igSemaphore::getClassMeta();
    sema->_construct = true;
    cls->appendField(sema);
}

void declarePthreadManagerFields()
{
    igPthreadThreadManager::_Meta->_writeProxy = &igThreadManager::getClassMeta;
}

bool inProgress(const igMetaObject* meta)
{
    return meta != nullptr && (meta->_validity & igMetaObject::kInProgress) != 0;
}

void createManagerAndMainThread()
{
    if (gManager != nullptr || gSettingUp)
        return;
    // By their concrete classes: the abstract ones are still registering.
    gSettingUp = true;
    gManager = igPthreadThreadManager::create();
    igPthreadThread* main = igPthreadThread::create();
    gSettingUp = false;
    if (gManager == nullptr || main == nullptr) {
        // Either both objects exist or neither is kept; with gManager null again, a later call may
        // retry.
        igRelease(main);
        igRelease(gManager);
        gManager = nullptr;
        return;
    }
    main->_isMaster = true;
    main->attachToCurrentThread();
    gManager->addThread(main);
    // addThread took its own reference, so the one from create is dropped. The remaining one keeps
    // gMainThread valid until releaseMainThread gives it back.
    main->release();
    gMainThread = main;
}

// Registering the manager's list registers igThread, whose set-up then has
// to wait for the manager's fields; the manager's registration finishes it.
void finishSetUp(igMetaObject*)
{
    // If igThread is not registered yet, nothing happens here and its own set-up step creates the
    // objects later.
    if (igThread::_Meta != nullptr && igThread::_Meta->isRegistered())
        createManagerAndMainThread();
}

// Runs with cancellation of the calling thread disabled, so that a thread is
// never cancelled while it holds the manager's lock.
class CancelGuard {
public:
    CancelGuard() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &_previous); }
    // Restores the state found on entry instead of enabling cancellation, so guards can nest.
    ~CancelGuard() { pthread_setcancelstate(_previous, nullptr); }
    CancelGuard(const CancelGuard&) = delete;
    CancelGuard& operator=(const CancelGuard&) = delete;

private:
    int _previous = PTHREAD_CANCEL_ENABLE;
};

// Holds the manager's lock for one scope.
class ListLock {
public:
    explicit ListLock(igSemaphore* sema)
        : _sema(sema)
    {
        // _cancel is a member, so cancellation is already disabled when this body waits. On the
        // way out the destructor body posts first, and only then is _cancel destroyed and the old
        // state restored.
        _sema->waitPolling();
    }
    ~ListLock() { _sema->post(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    CancelGuard _cancel;
    igSemaphore* _sema;
};

} // namespace

IG_DEFINE_CLASS(igThreadManager, igObject, true, &declareManagerFields, nullptr, &finishSetUp)
IG_DEFINE_CLASS(igPthreadThreadManager, igThreadManager, false, &declarePthreadManagerFields, nullptr, nullptr)

void kit::setUpMainThread()
{
    // While the manager's class is still registering, its fields are not ready for an instance;
    // finishSetUp takes over once they are.
    if (!inProgress(igThreadManager::_Meta))
        createManagerAndMainThread();
}

igThreadManager* igThreadManager::getManager()
{
    return gManager;
}

void igThreadManager::releaseMainThread()
{
    if (gManager == nullptr)
        return;
    if (gMainThread != nullptr) {
        // Unlisting leaves the list's reference in place, and the release after it gives that one
        // back. The manager has to outlive both steps.
        gManager->removeThread(gMainThread);
        gMainThread->release();
        gMainThread = nullptr;
    }
    gManager->release();
    gManager = nullptr;
}

void igPthreadThreadManager::userConstruct()
{
    _sema->initialize();
}

igThread* igPthreadThreadManager::getCurrentThread()
{
    pthread_t self = pthread_self();
    ListLock lock(_sema);
    for (int32_t i = 0; i < _threadList->getCount(); ++i) {
        igThread* thread = _threadList->getThread(i);
        if (!thread->isOfType(igPthreadThread::getClassMeta()))
            continue;
        pthread_t id = static_cast<igPthreadThread*>(thread)->getThreadID();
        // A thread that start has listed but not yet created has the handle 0 and is passed over.
        // The pointer returned carries no new reference.
        if (id != 0 && pthread_equal(id, self) != 0)
            return thread;
    }
    return nullptr;
}

void igPthreadThreadManager::addThread(igThread* thread)
{
    // The count changes on the calling thread, before the lock is taken, since it is not part of
    // what the lock guards.
    thread->addRef();
    ListLock lock(_sema);
    _threadList->appendPointer(thread);
}

void igPthreadThreadManager::removeThread(igThread* thread)
{
    ListLock lock(_sema);
    for (int32_t i = 0; i < _threadList->getCount(); ++i) {
        if (_threadList->getThread(i) == thread) {
            // cleanUp calls this on the ending thread, so the reference count is left alone here.
            // A thread that is not listed is ignored.
            _threadList->removePointer(i);
            return;
        }
    }
}
