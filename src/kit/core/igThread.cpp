/*
 * Runs kit thread objects on POSIX threads and keeps a started object alive until its thread has
 * been joined. Control goes from start, which readies the completion semaphore, lists the object
 * and creates the thread, to entry, which calls the stored function, and then to cleanUp, which
 * unlists the object and posts that semaphore. joinRecorded later collects the result and gives
 * the run's reference back. The handle is shared between the starting thread, the new thread and
 * outside readers, so they reach it under _threadIDLock. Function, argument and stack have to be
 * set before start, because their setters refuse an active thread.
 */
#include "kit/core/igThread.h"

#include "kit/core/igRefMetaField.h"
#include "kit/core/igSemaphore.h"
#include "kit/core/igThreadManager.h"

#include "common/base/SystemWrappers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sched.h>
#include <utility>

namespace {

// This default and kDefaultPriority repeat the member initialisers in igThread (4096 and 128), so
// a change has to be made in both places.
constexpr uint32_t kDefaultStackSize = 4096;
constexpr uint16_t kStackAlignment = 4;
constexpr int32_t kDefaultPriority = 128;
constexpr uint64_t kNanosecondsPerMillisecond = 1000000;

// Atomic, because the function may be replaced while another thread is inside start. It never
// holds null: setThreadCreateFunction stores pthread_create instead.
std::atomic<kit::ThreadCreateFunction> gCreateThread { &pthread_create };

void appendEnum(igMetaObject* cls, const char* name, int offset, uint32_t value)
{
    auto* field = igDeclareField<igEnumMetaField>(cls, name, offset);
    field->setDefault32(value);
    cls->appendField(field);
}

void declareThreadFields()
{
    using T = igThread;
    igMetaObject* cls = T::_Meta;
    cls->_abstractProxy = &igPthreadThread::getClassMeta;
    appendEnum(cls, "_priority", IG_OFFSET(T, _priority), kDefaultPriority);
    appendEnum(cls, "_type", IG_OFFSET(T, _type), 0);
    appendEnum(cls, "_scope", IG_OFFSET(T, _scope), 0);
    appendEnum(cls, "_state", IG_OFFSET(T, _state), 0);
    cls->appendField(igDeclareField<igRawRefMetaField>(cls, "_arg", IG_OFFSET(T, _arg)));
    cls->appendField(igDeclareField<igRawRefMetaField>(cls, "_stack", IG_OFFSET(T, _stack)));
    auto* stackSize = igDeclareField<igUnsignedIntMetaField>(cls, "_stackSize", IG_OFFSET(T, _stackSize));
    stackSize->setDefault32(kDefaultStackSize);
    cls->appendField(stackSize);
    cls->appendField(igDeclareField<igRawRefMetaField>(cls, "_function", IG_OFFSET(T, _function)));
    cls->appendField(igDeclareField<igBoolMetaField>(cls, "_isMaster", IG_OFFSET(T, _isMaster)));
    cls->appendField(igDeclareField<igBoolMetaField>(cls, "_userStack", IG_OFFSET(T, _userStack)));
}

void declarePthreadThreadFields()
{
    using T = igPthreadThread;
    igMetaObject* cls = T::_Meta;
    cls->_writeProxy = &igThread::getClassMeta;
    for (auto [name, offset] : { std::pair { "_threadIDLock", IG_OFFSET(T, _threadIDLock) },
             std::pair { "_threadDoneSema", IG_OFFSET(T, _threadDoneSema) } }) {
        auto* lock = igDeclareField<igObjectRefMetaField>(cls, name, offset);
        lock->_metaObject = igSemaphore::getClassMeta();
        // Both semaphores are constructed along with the object, which is why userConstruct and
        // start use them without creating them.
        lock->_construct = true;
        cls->appendField(lock);
    }
    cls->appendField(igDeclareField<igRawRefMetaField>(cls, "_result", IG_OFFSET(T, _result)));
    cls->appendField(igDeclareField<igBoolMetaField>(cls, "_isActive", IG_OFFSET(T, _isActive)));
    auto* id = igDeclareField<igStructMetaField>(cls, "_threadID", IG_OFFSET(T, _threadID));
    // pthread_t is a platform type, so the field takes its size and alignment from the type itself
    // instead of assuming an integer of a given width.
    id->_structSize = sizeof(pthread_t);
    id->_alignment = alignof(pthread_t);
    id->ensureDefaultStorage();
    cls->appendField(id);
}

void registerThreadSemaphore(igMetaObject*)
{
    igSemaphore::getClassMeta();
}

void registerThread(igMetaObject*)
{
    igThread::getClassMeta();
}

} // namespace

IG_DEFINE_CLASS(igThread, igNamedObject, true, &declareThreadFields, &kit::setUpMainThread, nullptr)
IG_DEFINE_CLASS(igPthreadThread, igThread, false, &declarePthreadThreadFields, nullptr, &registerThreadSemaphore)
IG_DEFINE_CLASS(igNonRefCountedThreadList, igNonRefCountedObjectList, false, nullptr, nullptr, &registerThread)
IG_DEFINE_CLASS(igThreadList, igObjectList, false, nullptr, nullptr, &registerThread)

igMetaObject* igNonRefCountedThreadList::getElementMeta()
{
    return igThread::getClassMeta();
}

igMetaObject* igThreadList::getElementMeta()
{
    return igThread::getClassMeta();
}

kit::ThreadCreateFunction kit::setThreadCreateFunction(ThreadCreateFunction function)
{
    return gCreateThread.exchange(function != nullptr ? function : &pthread_create);
}

void igPthreadThread::userConstruct()
{
    _stack = mallocAligned(_stackSize, kStackAlignment);
    _threadID = 0;
    // The lock has to work before the first start, since getThreadID and setThreadID wait on it at
    // any time. _threadDoneSema is left to start, and waitForCompletion tests whether it is
    // active.
    _threadIDLock->initialize();
}

void igPthreadThread::userDestruct()
{
    freeOwnStack();
}

void igPthreadThread::freeOwnStack()
{
    // A caller's stack is only forgotten, not freed. The pointer is cleared in both cases, so a
    // second call does nothing.
    if (!_userStack && _stack != nullptr)
        free(_stack);
    _stack = nullptr;
}

pthread_t igPthreadThread::getThreadID()
{
    _threadIDLock->wait(true);
    pthread_t id = _threadID;
    _threadIDLock->post();
    return id;
}

void igPthreadThread::setThreadID(pthread_t id)
{
    _threadIDLock->wait(true);
    _threadID = id;
    _threadIDLock->post();
}

void igPthreadThread::attachToCurrentThread()
{
    setThreadID(pthread_self());
    // The calling thread already runs on a stack of its own, so the block allocated by
    // userConstruct has no use.
    freeOwnStack();
}

bool igPthreadThread::isSameThread(igThread* other)
{
    auto* thread = static_cast<igPthreadThread*>(other);
    // Each handle is read under its own lock, one after the other. No two locks are held together,
    // so comparing an object with itself cannot block.
    pthread_t mine = getThreadID();
    pthread_t theirs = thread->getThreadID();
    // 0 means that no thread is recorded; without these tests two idle objects could count as the
    // same thread.
    return mine != 0 && theirs != 0 && pthread_equal(mine, theirs) != 0;
}

int igPthreadThread::joinRecorded()
{
    pthread_t id = getThreadID();
    // Nothing is recorded before the first start, after a failed one, or once the thread has been
    // joined.
    if (id == 0)
        return ESRCH;
    void* value = nullptr;
    int answer = pthread_join(id, &value);
    if (answer != 0)
        return answer;
    _result = value;
    // Clearing the handle makes a second call answer ESRCH; joining the same POSIX thread twice is
    // undefined.
    setThreadID(0);
    // Only start sets this flag, so joining an attached thread gives no reference back. It is
    // cleared first because the object may be gone after release.
    if (_holdsRunReference) {
        _holdsRunReference = false;
        release(); // may destroy this object: nothing follows
    }
    return 0;
}

igResult igPthreadThread::join(igThread* thread)
{
    return static_cast<igPthreadThread*>(thread)->joinRecorded() == 0 ? kSuccess : kFailure;
}

igResult igPthreadThread::sleep(uint64_t nanoseconds)
{
    // The division drops the part below a millisecond: 1,500,000 ns sleeps 1 ms and 999,999 ns
    // gives 0. The clamp keeps a huge value from wrapping to a short sleep in the 32-bit argument.
    uint64_t milliseconds = nanoseconds / kNanosecondsPerMillisecond;
    sleepMs(static_cast<uint32_t>(std::min<uint64_t>(milliseconds, UINT32_MAX)));
    return kSuccess;
}

void igPthreadThread::exit(void* result)
{
    if (_isMaster)
        return;
    // pthread_exit runs the handler that entry pushed, so cleanUp still posts completion. The
    // result is stored before that, for the waiter to find.
    _result = result;
    pthread_exit(result);
}

igResult igPthreadThread::yield()
{
    sched_yield();
    return kSuccess;
}

// The entry answers the function's result, so that a join, which stores the
// POSIX thread's answer in _result, keeps it.
void* igPthreadThread::entry(void* self)
{
    auto* thread = static_cast<igPthreadThread*>(self);
    void* result = nullptr;
    // Push and pop are macros that open and close one block, so they must stay paired in this
    // function, with result declared before them and returned after them.
    pthread_cleanup_push(&igPthreadThread::cleanUp, thread);
    // start holds _threadIDLock until it has stored the handle, so the new thread waits here and
    // its function begins only after that.
    thread->setThreadID(pthread_self());
    result = thread->_function(thread->_arg);
    thread->_result = result;
    // The argument 1 runs cleanUp on a normal return too. It has to follow the store to _result,
    // because cleanUp wakes the waiters that read it.
    pthread_cleanup_pop(1);
    return result;
}

// Runs on the ending thread, also when it is cancelled or exits early. The
// run's reference stays held until the join (see the header).
void igPthreadThread::cleanUp(void* self)
{
    auto* thread = static_cast<igPthreadThread*>(self);
    if (igThreadManager* manager = igThreadManager::getManager())
        manager->removeThread(thread);
    thread->_isActive = false;
    // Posted last, so a woken waiter finds the object already unlisted and inactive.
    thread->_threadDoneSema->post();
}

// A failed creation leaves the object as if start had not been called: not
// active, not listed, no reference kept, and waits for completion refused.
// The kit's own stack (4 KB by default) is never given to the new thread:
// it would overflow at once; only a caller's stack large enough is used.
igResult igPthreadThread::start()
{
    if (_isMaster)
        return kFailure;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return kFailure;
    // Sizes below the minimum leave the attributes alone. With a PTHREAD_STACK_MIN of 16384, the
    // default 4096 fails both tests and the thread gets the system's default stack.
    if (_userStack && _stack != nullptr && _stackSize >= PTHREAD_STACK_MIN)
        pthread_attr_setstack(&attributes, _stack, _stackSize);
    else if (_stackSize >= PTHREAD_STACK_MIN)
        pthread_attr_setstacksize(&attributes, _stackSize);

    if (_threadDoneSema->isActive())
        _threadDoneSema->terminate();
    // A count of 0 makes waitForCompletion block until cleanUp posts.
    _threadDoneSema->setInitCount(0);
    _threadDoneSema->initialize();

    // On a first start this finds no handle and does nothing. After an earlier run it waits for
    // that thread's end and gives back its reference before a new one is taken.
    joinRecorded();

    // Listing comes before creation, so that cleanUp finds an entry to remove however soon the
    // thread ends. It also comes before _threadIDLock is taken: getCurrentThread takes the
    // manager's lock first and the handle lock inside it, and the opposite order here could
    // deadlock.
    igThreadManager* manager = igThreadManager::getManager();
    if (manager != nullptr)
        manager->addThread(this);
    else
        addRef();
    _holdsRunReference = true;

    _threadIDLock->wait(true);
    // Set before the thread exists, so that it cannot overwrite the false that cleanUp stores at
    // the end of the run.
    _isActive = true;
    pthread_t id = 0;
    int answer = gCreateThread.load()(&id, &attributes, &igPthreadThread::entry, this);
    // POSIX leaves the handle undefined when creation fails, so 0 is recorded then.
    _threadID = answer == 0 ? id : 0;
    if (answer != 0)
        _isActive = false;
    _threadIDLock->post();
    pthread_attr_destroy(&attributes);
    if (answer == 0)
        return kSuccess;

    // removeThread only unlists; the release below gives back the reference taken by addThread or,
    // without a manager, by addRef.
    if (manager != nullptr)
        manager->removeThread(this);
    _threadDoneSema->terminate();
    _holdsRunReference = false;
    release(); // the caller still holds its own reference
    return kFailure;
}

igResult igPthreadThread::cancel()
{
    if (_isMaster)
        return kFailure;
    igResult answer = kSuccess;
    _threadIDLock->wait(true);
    // With no thread recorded there is nothing to cancel, and that counts as success.
    if (_threadID != 0 && pthread_cancel(_threadID) != 0)
        answer = kFailure;
    _threadIDLock->post();
    _isActive = false;
    return answer;
}

bool igPthreadThread::isActive()
{
    return _isActive;
}

igResult igPthreadThread::setFunction(igThreadFunction function)
{
    if (_isActive)
        return kFailure;
    _function = function;
    return kSuccess;
}

igThreadFunction igPthreadThread::getFunction()
{
    return _function;
}

igResult igPthreadThread::setArg(void* argument)
{
    if (_isActive)
        return kFailure;
    _arg = argument;
    return kSuccess;
}

void* igPthreadThread::getArg()
{
    return _arg;
}

igResult igPthreadThread::setStack(void* memory, uint32_t size)
{
    if (_isActive)
        return kFailure;
    // The old stack goes first, while _userStack still tells who owns it; with the flag already
    // set, the kit's own block would leak.
    freeOwnStack();
    _stack = memory;
    _userStack = true;
    _stackSize = size;
    return kSuccess;
}

void* igPthreadThread::getStack()
{
    return _stack;
}

igResult igPthreadThread::setStackSize(uint32_t size)
{
    if (_isActive)
        return kFailure;
    _stackSize = size;
    // This has to run before _userStack is cleared, or a caller's stack would be passed to free.
    freeOwnStack();
    _userStack = false;
    _stack = mallocAligned(size, kStackAlignment);
    return kSuccess;
}

uint32_t igPthreadThread::getStackSize()
{
    return _stackSize;
}

igResult igPthreadThread::waitForCompletion(bool block, void** result)
{
    if (!_threadDoneSema->isActive())
        return kFailure;
    // cleanUp posts once per run. A successful wait takes that post and puts it back below, so the
    // count returns to 1 and further waiters pass as well. With block false, a thread still
    // running gives the semaphore's own answer and *result stays untouched.
    igResult answer = _threadDoneSema->wait(block);
    if (answer == kSuccess) {
        if (result != nullptr)
            *result = _result;
        _threadDoneSema->post();
    }
    return answer;
}

uint32_t igPthreadThread::getStackAlignment()
{
    return kStackAlignment;
}

igResult igPthreadThread::setCancelType(bool deferred)
{
    // The earlier type is received only because the call has a parameter for it; it is not
    // reported to the caller.
    int previous;
    int type = deferred ? PTHREAD_CANCEL_DEFERRED : PTHREAD_CANCEL_ASYNCHRONOUS;
    return pthread_setcanceltype(type, &previous) == 0 ? kSuccess : kFailure;
}

void igPthreadThread::testCancel()
{
    pthread_testcancel();
}
