#include "common/registry/ChangeQueue.h"

#include "common/registry/Type.h"
#include "platform/waker/Waker.h"

#include <cstring>
#include <iterator>

mwWatch* mwValue::addWatch(mwChangeQueue* queue, mwWatchCallback callback, void* context)
{
    mwWatch* watch = new mwWatch { queue, callback, context, nullptr };
    // The first watcher stays first; later ones go directly after it, so the
    // order is the first, then the newest back to the second.
    if (!watches) {
        watches = watch;
    } else {
        watch->next = watches->next;
        watches->next = watch;
    }
    return watch;
}

void mwValue::postWatchers()
{
    for (mwWatch* watch = watches; watch; watch = watch->next) {
        if (watch->queue)
            watch->queue->post(*this, watch->callback, watch->context);
    }
    // After every event of this change is queued, so the main thread finds
    // them when it wakes.
    if (mainThreadId.load(std::memory_order_relaxed) != 0)
        mainThreadWaker().wake();
}

std::unique_ptr<mwValue> mwValue::makeSnapshot() const
{
    auto snapshot = std::make_unique<mwValue>();
    snapshot->type = type;
    snapshot->name = name;
    snapshot->flags = flags;
    snapshot->meta = meta;
    snapshot->changeStamp = changeStamp;
    snapshot->evaluationStamp = evaluationStamp;
    switch (kind()) {
    case mwKind::String:
        // A later set frees the live buffer: the snapshot keeps its own text.
        if (data.s) {
            const size_t length = std::char_traits<char16_t>::length(data.s);
            snapshot->data.s = new char16_t[length + 1];
            std::memcpy(snapshot->data.s, data.s, (length + 1) * sizeof(char16_t));
        }
        break;
    case mwKind::Struct:
        // The child array may be reallocated by a later append: a snapshot
        // of a struct carries no children.
        snapshot->data.children = { 0, 0, nullptr };
        break;
    default:
        snapshot->data = data;
        break;
    }
    return snapshot;
}

int mwChangeQueue::post(const mwValue& value, mwWatchCallback callback, void* context)
{
    auto event = std::make_unique<mwChangeEvent>();
    event->callback = callback;
    event->context = context;
    event->snapshot = value.makeSnapshot();
    ScopedLock guard(lock);
    events.push_back(std::move(event));
    return 1;
}

namespace {

// The kind each alternative of mwPostedData sets, in the variant's order.
constexpr mwKind kPostedKinds[]
    = { mwKind::Int, mwKind::Uint, mwKind::Bool, mwKind::Float, mwKind::Double, mwKind::String };
static_assert(std::size(kPostedKinds) == std::variant_size_v<mwPostedData>);

void applyPosted(mwValue& target, const mwPostedData& data)
{
    switch (data.index()) {
    case 0:
        target.setInt(std::get<int32_t>(data));
        break;
    case 1:
        target.setUint(std::get<uint32_t>(data));
        break;
    case 2:
        target.setBool(std::get<bool>(data));
        break;
    case 3:
        target.setFloat(std::get<float>(data));
        break;
    case 4:
        target.setDouble(std::get<double>(data));
        break;
    default:
        target.storeString(std::get<std::u16string>(data));
        break;
    }
}

} // namespace

int mwChangeQueue::postSet(mwValue& target, mwPostedData data)
{
    // The type is fixed when the value is made, before any worker may see it.
    if (target.kind() != kPostedKinds[data.index()])
        return 0;
    auto event = std::make_unique<mwChangeEvent>();
    event->target = &target;
    event->data = std::move(data);
    {
        ScopedLock guard(lock);
        events.push_back(std::move(event));
    }
    if (mainThreadId.load(std::memory_order_relaxed) != 0)
        mainThreadWaker().wake();
    return 1;
}

int mwChangeQueue::dispatch()
{
    std::vector<std::unique_ptr<mwChangeEvent>> taken;
    {
        ScopedLock guard(lock);
        taken.swap(events);
    }
    for (auto& event : taken) {
        if (event->target)
            applyPosted(*event->target, event->data);
        else if (event->callback)
            event->callback(event->snapshot.get(), event->context);
    }
    return static_cast<int>(taken.size());
}

int mwChangeQueue::count()
{
    ScopedLock guard(lock);
    return static_cast<int>(events.size());
}
