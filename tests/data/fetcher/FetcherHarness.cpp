/*
 * Builds a working fetcher around parts the test owns, so that a test decides how time passes,
 * where files land and who answers. Rig joins a node cache to the fetcher; a test takes nodes from
 * it, may seed the disk cache, then draws frames until a node settles and compares its text with
 * what the disk holds. The node types are one process-wide set shared by the rigs, which is why
 * the clock they advance is a global. Teardown has a fixed order: stop the fetcher, release the
 * nodes, drop the fetcher.
 */
#include "data/fetcher/FetcherHarness.h"

#include "common/base/BoundaryTagHeap.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fetchtest {

namespace {
std::atomic<TestClock*> gDecodeClock { nullptr };
}

BytesType::BytesType(uint32_t type, bool preferNetwork, bool useDiskCache, const char16_t* requestName)
    : CacheNodetype(type, 1, false)
    , preferNetwork_(preferNetwork)
    , useDiskCache_(useDiskCache)
    , requestName_(requestName)
{
}

void* BytesType::createReferent(NodeCache&, CacheNode&, MemoryBlock& data)
{
    // The cost is charged before the payload is looked at, so one that does not decode spends
    // budget too.
    if (TestClock* clock = gDecodeClock.load())
        clock->advance(TestClock::kDecodeSeconds);
    auto* bytes = static_cast<char*>(data.data);
    if (data.size == 0 || bytes[0] == 'X')
        return nullptr;
    auto* referent = new std::string(bytes, data.size);
    // Building a real referent descrambles the bytes in place: what the disk
    // cache keeps must be what arrived.
    std::memset(bytes, '~', data.size);
    return referent;
}

void BytesType::destroyReferent(NodeCache&, CacheNode&, void* referent)
{
    delete static_cast<std::string*>(referent);
}

MemoryBlock* BytesType::allocateData(NodeCache& cache, CacheNode& node, size_t size, size_t alignment)
{
    // A failed exchange reloads seen, so the loop ends once the stored maximum is at least size,
    // even when several threads allocate at once.
    size_t seen = largestAllocation.load();
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) { }
    MemoryBlock* block = CacheNodetype::allocateData(cache, node, size, alignment);
    if (block)
        std::memset(block->data, 0xEE, size); // what an arena hands out is not zeroed
    return block;
}

char16_t* BytesType::requestName(const CacheNodeId& id, char16_t* buffer, size_t capacity) const
{
    if (!requestName_)
        return CacheNodetype::requestName(id, buffer, capacity);
    std::u16string_view name(requestName_);
    // capacity counts the terminator: the 9 characters of /abs/name need 10.
    if (name.size() + 1 > capacity)
        return nullptr;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    return buffer;
}

Types& types()
{
    static Types* made = [] {
        // Never deleted, so the registered pointers stay valid until the process ends.
        auto* all = new Types;
        registerCacheNodetype(&all->plain);
        registerCacheNodetype(&all->networkFirst);
        registerCacheNodetype(&all->unstored);
        registerCacheNodetype(&all->slashName);
        return all;
    }();
    return *made;
}

void setDecodeClock(TestClock* clock)
{
    // Not owned: put null back before the clock goes away, or the next build advances a dead
    // object.
    gDecodeClock.store(clock);
}

CacheNodeId nodeId(uint8_t type, uint32_t index)
{
    uint8_t digits[CacheNodeId::kMaxDigits] = {};
    // Sixteen base-4 digits, highest first, hold all 32 bits, so different indexes give different
    // digits. Index 7 ends in the digits 1, 3.
    for (uint32_t i = 0; i < 16; ++i)
        digits[i] = static_cast<uint8_t>((index >> (30 - 2 * i)) & 3);
    return makeCacheNodeId(type, 1, 1, 16, digits, 0);
}

std::string pathOf(const CacheNodeId& id)
{
    char text[48];
    std::snprintf(text, sizeof text, "/%08x-%08x-%08x-%08x", id.words[0], id.words[1], id.words[2], id.words[3]);
    return text;
}

std::string pathOfHead(const std::string& head)
{
    // Without a space find() gives npos, start wraps to 0 and the whole text comes back.
    const size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
}

std::string referentText(void* referent)
{
    // Empty text means no referent, since an empty payload never builds one.
    return referent ? *static_cast<std::string*>(referent) : std::string();
}

TempFolder::TempFolder()
{
    // mkdtemp() writes the name into this array, so it cannot be a literal.
    char pattern[] = "/tmp/fetcher-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        ADD_FAILURE() << "no temporary folder";
    path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

RefusingPort::RefusingPort()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    // sin_port stays 0, so bind() picks a free port and getsockname() reads it back. The socket
    // stays open to keep the port taken.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "cannot bind a loopback port";
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (socket_ >= 0)
        ::close(socket_);
}

FetcherSettings loopbackSettings(uint16_t port)
{
    FetcherSettings settings;
    settings.host = u"127.0.0.1";
    settings.port = port;
    settings.numServers = 1;
    settings.rate = 0; // the worker runs when a frame wakes it
    settings.maxActiveNet = 4;
    settings.responseTimeout = 10;
    return settings;
}

namespace {
NodeCacheSettings cacheSettings()
{
    NodeCacheSettings settings;
    settings.memoryUsageMegabytes = 64;
    return settings;
}
} // namespace

Rig::Rig(
    const FetcherSettings& settings, LocalPacketSource* local, ConnectionMaker maker, const EnvironmentChange& change)
    : box(std::make_shared<FetcherSettingsBox>(settings))
    , cache(cacheSettings())
{
    types();
    FetcherEnvironment environment;
    environment.cacheDirectory = folder.path16();
    environment.diskUsageBytes = uint64_t(64) << 20;
    // These callbacks hold this, so the fetcher must be gone before the members they use.
    environment.clock = [this] { return clock.now(); };
    environment.wakeMainThread = [this] { mainThreadWakes.fetch_add(1); };
    environment.localSource = local;
    environment.makeConnection = std::move(maker);
    if (change)
        change(environment);
    auto made = std::make_unique<PacketFetcherImpl>(cache, box, std::move(environment));
    fetcher = made.get();
    cache.setFetcher(std::move(made));
}

Rig::~Rig()
{
    cache.setFetcherRunning(false);
    for (CacheNode* node : nodes_)
        cache.releaseNode(node);
    // mainThreadWakes is destroyed before cache, so the fetcher that calls into it has to go here
    // rather than with the cache.
    cache.setFetcher(nullptr);
}

CacheNode* Rig::node(uint8_t type, uint32_t index)
{
    CacheNode* made = cache.getNode(nodeId(type, index));
    EXPECT_NE(made, nullptr);
    nodes_.push_back(made);
    return made;
}

void Rig::store(const CacheNodeId& id, const std::string& bytes)
{
    DiskCache& disk = fetcher->ownDiskCache();
    DiskCacheId key;
    std::copy(std::begin(id.words), std::end(id.words), key.words);
    EntryHandle* handle = nullptr;
    ASSERT_EQ(disk.storeEntry(fetcher->currentSource(), key, static_cast<uint32_t>(bytes.size()), &handle), 0u);
    // Rounds up to whole sectors: with 512-byte sectors 9 bytes take 512 and 513 take 1024. The
    // buffer still carries the true length.
    const uint32_t capacity
        = (static_cast<uint32_t>(bytes.size()) + disk.sectorSize() - 1) / disk.sectorSize() * disk.sectorSize();
    BoundaryTagHeap heap(nullptr);
    MemoryBlock block(&heap, capacity, disk.bufferAlignment());
    std::memcpy(block.data, bytes.data(), bytes.size());
    const DiskCacheBuffer buffer { static_cast<uint8_t*>(block.data), static_cast<uint32_t>(bytes.size()), capacity };
    EXPECT_EQ(disk.writeEntry(handle, buffer), 0u);
    disk.closeEntry(handle);
}

std::optional<std::string> Rig::stored(const CacheNodeId& id, uint16_t source)
{
    // Writes are queued, so without this a fresh download could read as absent.
    fetcher->flushDiskWrites();
    DiskCache& disk = fetcher->ownDiskCache();
    DiskCacheId key;
    std::copy(std::begin(id.words), std::end(id.words), key.words);
    EntryHandle* handle = nullptr;
    if (disk.openEntry(source, key, &handle) != 0)
        return std::nullopt;
    const uint32_t capacity = disk.validateHandle(handle);
    BoundaryTagHeap heap(nullptr);
    MemoryBlock block(&heap, capacity ? capacity : disk.sectorSize(), disk.bufferAlignment());
    DiskCacheBuffer buffer { static_cast<uint8_t*>(block.data), 0, capacity };
    const Status status = disk.readEntry(handle, buffer);
    // Closed before the status is checked, so a failed read leaves no handle open.
    disk.closeEntry(handle);
    if (status != 0)
        return std::nullopt;
    return std::string(static_cast<const char*>(block.data), buffer.length);
}

void* Rig::frameUntilSettled(CacheNode* node, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        if (void* referent = cache.getReferent(node, 0))
            return referent;
        if (node->has(kNodeFailed))
            return nullptr;
        // Waits only when a request is out and nothing has arrived yet; updateFrame() then
        // delivers. A node that neither loads nor fails uses up all the frames.
        if (node->has(kNodeRequested) && fetcher->waitingDeliveries() == 0)
            fetcher->waitForDeliveries(1, 10.0);
        cache.updateFrame();
    }
    return cache.getReferent(node, 0);
}

} // namespace fetchtest
