/*
 * Passes raw pointers between producer and consumer threads through a ring that grows on demand,
 * and stops a queue's service threads on destruction. Producers work under the insert lock;
 * consumers wait on a semaphore that counts stored values, then take the remove lock, so one of
 * each can run at once. Swapping the ring while it is in use takes both locks, insert before
 * remove. Insertion fails until allocateData has made a ring. The queue does not own the values,
 * and freeing the ring leaves them untouched.
 */
#include "kit/core/igQueue.h"

#include "kit/core/igRefMetaField.h"
#include "kit/core/igSemaphore.h"
#include "kit/core/igThreadManager.h"

#include "common/base/SystemWrappers.h"

#include <algorithm>
#include <utility>

namespace {

// How long a blocking insert into a queue that cannot grow waits between
// looks at it.
constexpr uint32_t kFullQueuePollMilliseconds = 100;
constexpr uint32_t kLargestCount = 2147483647; // the largest signed 32-bit value

void declareQueueFields()
{
    using Q = igQueue;
    igMetaObject* cls = Q::_Meta;
    cls->_abstractProxy = &igStandardQueue::getClassMeta;
    auto* threads = igDeclareField<igObjectRefMetaField>(cls, "_serviceThreads", IG_OFFSET(Q, _serviceThreads));
    threads->_metaObject = igThreadList::getClassMeta();
    threads->_construct = true;
    cls->appendField(threads);
}

void declareStandardQueueFields()
{
    using Q = igStandardQueue;
    igMetaObject* cls = Q::_Meta;
    cls->_writeProxy = &igQueue::getClassMeta;
    for (auto [name, offset] : { std::pair { "_insertLock", IG_OFFSET(Q, _insertLock) },
             std::pair { "_removeLock", IG_OFFSET(Q, _removeLock) },
             std::pair { "_queueSema", IG_OFFSET(Q, _queueSema) } }) {
        auto* lock = igDeclareField<igObjectRefMetaField>(cls, name, offset);
        // userConstruct uses all three semaphores without a null test, so they have to exist
        // before it runs.
        lock->_metaObject = igSemaphore::getClassMeta();
        lock->_construct = true;
        cls->appendField(lock);
    }
    auto* capacity = igDeclareField<igUnsignedIntMetaField>(cls, "_capacity", IG_OFFSET(Q, _capacity));
    capacity->setDefault32(Q::kDefaultCapacity);
    cls->appendField(capacity);
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_insertElement", IG_OFFSET(Q, _insertElement)));
    cls->appendField(igDeclareField<igUnsignedIntMetaField>(cls, "_removeElement", IG_OFFSET(Q, _removeElement)));
    auto* data = igDeclareField<igMemoryRefMetaField>(cls, "_data", IG_OFFSET(Q, _data));
    data->_memType = igRawRefMetaField::getClassMeta()->_typePrototype;
    data->_releaseOnCopy = true;
    data->_releaseOnReset = true;
    cls->appendField(data);
    auto* maxCapacity = igDeclareField<igUnsignedIntMetaField>(cls, "_maxCapacity", IG_OFFSET(Q, _maxCapacity));
    maxCapacity->setDefault32(Q::kDefaultMaxCapacity);
    cls->appendField(maxCapacity);
}

void registerThreadList(igMetaObject*)
{
    igThreadList::getClassMeta();
}

void registerSemaphore(igMetaObject*)
{
    igSemaphore::getClassMeta();
}

// Holds both locks of a queue, blocking, in the one order they nest.
class BothLocks {
public:
    BothLocks(igSemaphore* insertLock, igSemaphore* removeLock)
        : _insertLock(insertLock)
        , _removeLock(removeLock)
    {
        // A growing insert also takes the insert lock first and the remove lock second. The
        // reverse order here could deadlock against it.
        _insertLock->wait(true);
        _removeLock->wait(true);
    }
    ~BothLocks()
    {
        _removeLock->post();
        _insertLock->post();
    }
    BothLocks(const BothLocks&) = delete;
    BothLocks& operator=(const BothLocks&) = delete;

private:
    igSemaphore* _insertLock;
    igSemaphore* _removeLock;
};

} // namespace

IG_DEFINE_CLASS(igQueue, igObject, true, &declareQueueFields, nullptr, &registerThreadList)
IG_DEFINE_CLASS(igStandardQueue, igQueue, false, &declareStandardQueueFields, nullptr, &registerSemaphore)

// Each listed thread is cancelled and joined before the list lets it go:
// a cancelled thread still runs until its next cancellation point, and its
// object must outlive that. The list holds the one reference released here.
void igQueue::userDestruct()
{
    if (_serviceThreads == nullptr)
        return;
    igThreadManager* manager = igThreadManager::getManager();
    // The join goes through the calling thread's own object when the manager knows one, otherwise
    // through the thread being joined.
    igThread* current = manager != nullptr ? manager->getCurrentThread() : nullptr;
    for (int32_t i = 0; i < _serviceThreads->getCount(); ++i) {
        igThread* thread = _serviceThreads->getThread(i);
        if (thread == nullptr)
            continue;
        if (thread->isActive())
            thread->cancel();
        (current != nullptr ? current : thread)->join(thread);
    }
    _serviceThreads->setCount(0);
}

void igStandardQueue::userConstruct()
{
    _insertLock->initialize();
    _removeLock->initialize();
    // Starts at zero to match an empty ring. The high maximum leaves the limit on stored values to
    // the ring's capacity.
    _queueSema->setInitCount(0);
    _queueSema->setMaxCount(kLargestCount);
    _queueSema->initialize();
}

void igStandardQueue::userDestruct()
{
    if (_data != nullptr)
        freeData();
    igQueue::userDestruct();
}

void igStandardQueue::allocateData()
{
    if (_data != nullptr)
        return;
    // If this allocation fails, _data stays null and insert keeps refusing values.
    _data = static_cast<void**>(calloc(_capacity, sizeof(void*)));
    _insertElement = 0;
    _removeElement = 0;
}

void igStandardQueue::freeData()
{
    free(_data);
    // A null _data marks the ring as absent for hasData, insert and a later allocateData.
    _data = nullptr;
}

bool igStandardQueue::hasData()
{
    return _data != nullptr;
}

igResult igStandardQueue::insert(void* value, bool block)
{
    for (;;) {
        if (_insertLock->wait(block) != kSuccess)
            return kFailure;
        if (_data == nullptr) {
            _insertLock->post();
            return kFailure;
        }
        if (!ringFull())
            break;
        // At the maximum size only a consumer can make room, and consumers do not signal that. A
        // blocking insert therefore sleeps and looks again, with the insert lock released so that
        // setCapacity or setMaxCapacity can get in. Everything is tested afresh on the next pass.
        if (_capacity >= _maxCapacity) {
            _insertLock->post();
            if (!block)
                return kFailure;
            sleepMs(kFullQueuePollMilliseconds);
            continue;
        }
        if (_removeLock->wait(block) != kSuccess) {
            _insertLock->post();
            return kFailure;
        }
        // A consumer may have made room before the remove lock was won, so fullness is tested
        // again. Doubling stops at the maximum: capacity 4 becomes 8, or 6 if _maxCapacity is 6,
        // and 0 becomes 1.
        if (ringFull())
            resize(std::min(std::max(2 * _capacity.load(), 1u), _maxCapacity));
        _removeLock->post();
        if (!ringFull())
            break;
        _insertLock->post(); // no memory to grow
        return kFailure;
    }
    // The remove lock is not needed here: the slot is free, and a resize cannot replace the ring
    // while this thread holds the insert lock.
    _data[_insertElement] = value;
    _insertElement = (_insertElement + 1) % _capacity;
    _held.fetch_add(1, std::memory_order_release);
    // Counted before the lock goes, so the next producer sees the value.
    _queueSema->post();
    _insertLock->post();
    return kSuccess;
}

igResult igStandardQueue::remove(void** value, bool block)
{
    // Taking one unit of the semaphore reserves one stored value, so the ring cannot be empty once
    // the remove lock is held.
    if (_queueSema->wait(block) != kSuccess)
        return kFailure;
    if (_removeLock->wait(block) != kSuccess) {
        // Gives the unit back, otherwise the value would stay in the ring with no consumer able to
        // claim it.
        _queueSema->post();
        return kFailure;
    }
    *value = _data[_removeElement];
    _removeElement = (_removeElement + 1) % _capacity;
    // Lowered only after the slot has been read, so a producer does not count it as free too
    // early.
    _held.fetch_sub(1, std::memory_order_release);
    _removeLock->post();
    return kSuccess;
}

int32_t igStandardQueue::getCount()
{
    // The semaphore is raised after _held and lowered before it, so this can briefly be less than
    // the number of values still in the ring.
    return _queueSema->getCount();
}

bool igStandardQueue::isFull()
{
    // Compares with the present capacity, not the maximum, so an insert into a full queue may
    // still succeed by growing.
    return static_cast<uint32_t>(getCount()) >= _capacity;
}

bool igStandardQueue::resize(uint32_t capacity)
{
    if (capacity == _capacity)
        return true;
    // The caller holds both locks, which keeps _held, the indices and the ring still during the
    // move.
    uint32_t count = _held.load(std::memory_order_acquire);
    auto* ring = static_cast<void**>(calloc(std::max(capacity, 1u), sizeof(void*)));
    if (ring == nullptr)
        return false;
    // Unrolls the ring so the oldest value lands in slot 0. With capacity 4, four values and
    // _removeElement 3, slots 3, 0, 1, 2 move to 0 to 3; after growing to 8 the next insert goes
    // to slot 4.
    for (uint32_t i = 0; i < count; ++i)
        ring[i] = _data[(_removeElement + i) % _capacity];
    free(_data);
    _data = ring;
    _removeElement = 0;
    // A ring filled exactly wraps to 0, and the test avoids a division by zero for capacity 0.
    _insertElement = capacity != 0 ? count % capacity : 0;
    _capacity = capacity;
    return true;
}

igResult igStandardQueue::setCapacity(uint32_t capacity)
{
    if (capacity > _maxCapacity || capacity < _held.load())
        return kFailure;
    if (_data == nullptr) {
        _capacity = capacity;
        return kSuccess;
    }
    BothLocks locks(_insertLock, _removeLock);
    // The earlier test ran without locks, and producers may have added values since. With 5 held,
    // a capacity of 4 is refused and 5 is accepted.
    if (capacity < _held.load())
        return kFailure;
    return resize(capacity) ? kSuccess : kFailure;
}

uint32_t igStandardQueue::getCapacity()
{
    return _capacity;
}

igResult igStandardQueue::setMaxCapacity(uint32_t capacity)
{
    if (_data == nullptr) {
        _maxCapacity = capacity;
        return kSuccess;
    }
    BothLocks locks(_insertLock, _removeLock);
    // A maximum below the present capacity shrinks the ring first and is stored only if that
    // works. With capacity 16 and 10 held, a maximum of 12 shrinks the ring to 12, while 8 fails
    // and changes nothing.
    if (capacity < _capacity) {
        if (capacity < _held.load() || !resize(capacity))
            return kFailure;
    }
    _maxCapacity = capacity;
    return kSuccess;
}

uint32_t igStandardQueue::getMaxCapacity()
{
    return _maxCapacity;
}
