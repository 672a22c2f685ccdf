/*
 * Implements the counting semaphore over a POSIX sem_t and describes both classes to the kit's
 * class system. The sem_t's storage lives as long as the object, but the semaphore in it exists
 * only from initialize to terminate, and _active tells the two states apart. Posts and waits
 * refuse an inactive semaphore. Each successful one changes both the POSIX semaphore and the
 * atomic _count, which only getCount reports.
 */
#include "kit/core/igSemaphore.h"

#include "kit/core/igRefMetaField.h"

#include "common/base/SystemWrappers.h"

#include <cerrno>
#include <semaphore.h>
#include <utility>

namespace {

// How long waitPolling sleeps between attempts.
constexpr uint32_t kPollingMilliseconds = 10;

void declareSemaphoreFields()
{
    igSemaphore::_Meta->_abstractProxy = &igPthreadSemaphore::getClassMeta;
}

// _count is not declared as a field; initialize sets it afresh from _initCount.
void declarePthreadSemaphoreFields()
{
    using S = igPthreadSemaphore;
    igMetaObject* cls = S::_Meta;
    cls->_writeProxy = &igSemaphore::getClassMeta;
    for (auto [name, offset] :
        { std::pair { "_initCount", IG_OFFSET(S, _initCount) }, std::pair { "_maxCount", IG_OFFSET(S, _maxCount) } }) {
        auto* count = igDeclareField<igUnsignedIntMetaField>(cls, name, offset);
        count->setDefault32(1);
        cls->appendField(count);
    }
    cls->appendField(igDeclareField<igBoolMetaField>(cls, "_active", IG_OFFSET(S, _active)));
    cls->appendField(igDeclareField<igRawRefMetaField>(cls, "_sem", IG_OFFSET(S, _sem)));
}

sem_t* semaphoreOf(void* storage)
{
    return static_cast<sem_t*>(storage);
}

// sem_wait, resumed when a signal handler interrupts it.
int waitUninterrupted(sem_t* semaphore)
{
    int result;
    // A signal handler can make sem_wait fail with EINTR though nothing was taken; other errors
    // end the loop and reach the caller.
    do {
        result = sem_wait(semaphore);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

IG_DEFINE_CLASS(igSemaphore, igNamedObject, true, &declareSemaphoreFields, nullptr, nullptr)
IG_DEFINE_CLASS(igPthreadSemaphore, igSemaphore, false, &declarePthreadSemaphoreFields, nullptr, nullptr)

void igPthreadSemaphore::userConstruct()
{
    _sem = mallocAligned(sizeof(sem_t), alignof(sem_t));
}

void igPthreadSemaphore::userDestruct()
{
    // sem_destroy needs the storage, so an active semaphore is ended before the free.
    if (_active)
        terminate();
    free(_sem);
    _sem = nullptr;
}

// Only a semaphore that sem_init made is marked active: terminating one it
// refused would destroy storage that never held a semaphore.
igResult igPthreadSemaphore::initialize()
{
    if (_sem == nullptr || sem_init(semaphoreOf(_sem), 0, _initCount) != 0)
        return kFailure;
    _count.store(static_cast<int32_t>(_initCount));
    _active = true;
    return kSuccess;
}

igResult igPthreadSemaphore::terminate()
{
    if (!_active)
        return kFailure;
    // Cleared even when sem_destroy fails, so userDestruct does not destroy the same semaphore
    // again.
    _active = false;
    return sem_destroy(semaphoreOf(_sem)) == 0 ? kSuccess : kFailure;
}

bool igPthreadSemaphore::isActive()
{
    return _active;
}

igResult igPthreadSemaphore::setInitCount(uint32_t count)
{
    if (_active)
        return kFailure;
    _initCount = count;
    return kSuccess;
}

uint32_t igPthreadSemaphore::getInitCount()
{
    return _initCount;
}

igResult igPthreadSemaphore::setMaxCount(uint32_t count)
{
    if (_active)
        return kFailure;
    _maxCount = count;
    return kSuccess;
}

uint32_t igPthreadSemaphore::getMaxCount()
{
    return _maxCount;
}

// A snapshot while active: post raises _count before the POSIX value and the waits lower it after,
// so it can briefly read high but not low.
int32_t igPthreadSemaphore::getCount()
{
    return _active ? _count.load() : static_cast<int32_t>(_initCount);
}

igResult igPthreadSemaphore::post()
{
    if (!_active)
        return kFailure;
    _count.fetch_add(1);
    if (sem_post(semaphoreOf(_sem)) != 0) {
        // sem_post fails when the value would pass its maximum; the early raise is then taken
        // back.
        _count.fetch_sub(1);
        return kFailure;
    }
    return kSuccess;
}

igResult igPthreadSemaphore::wait(bool block)
{
    if (!block)
        return tryWait();
    if (!_active || waitUninterrupted(semaphoreOf(_sem)) != 0)
        return kFailure;
    _count.fetch_sub(1);
    return kSuccess;
}

igResult igPthreadSemaphore::tryWait()
{
    if (!_active || sem_trywait(semaphoreOf(_sem)) != 0)
        return kFailure;
    _count.fetch_sub(1);
    return kSuccess;
}

igResult igPthreadSemaphore::waitPolling()
{
    // tryWait answers kFailure both for an inactive semaphore and for a count of 0, so the loop
    // below could not tell them apart.
    if (!_active)
        return kFailure;
    while (tryWait() != kSuccess)
        sleepMs(kPollingMilliseconds);
    return kSuccess;
}
