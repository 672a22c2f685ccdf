// The local packet database: which plug-ins load and which are refused (and
// the setting cleared), our plug-in serving a folder to the fetcher with the
// network off, names that try to leave the folder or name FIFOs, and a
// plug-in that misuses its sink.
#include "data/LocalFlatFile.h"

#include "common/settings/SettingsFixture.h"
#include "data/fetcher/FetcherHarness.h"
#include "data/plugin/FlatFilePluginApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace fetchtest;

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Widens byte by byte, one UTF-16 unit for each char, so the result is right for ASCII text only.
std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A folder with a root file, a copyright file and packets named as asked.
struct Database {
    // Constructed before the constructor body runs, so the path exists by the time the two files
    // are written into it.
    TempFolder folder;
    Database()
    {
        writeFile(folder.path() + "/root.bin", "the root");
        writeFile(folder.path() + "/copyright.txt", "(c)");
    }
    LocalFlatFileSettings settings(const char* library = FLATFILE_PLUGIN) const
    {
        return { true, wide(library), folder.path16(), wide(folder.path() + "/root.bin"),
            wide(folder.path() + "/copyright.txt") };
    }
    // Writes straight into the folder and tells no one. A test may call it after the plug-in has
    // loaded, which works because the file is looked for when the packet is asked for.
    void put(const CacheNodeId& id, const std::string& bytes) const
    {
        writeFile(folder.path() + pathOf(id), bytes); // pathOf begins with "/"
    }
};

struct LoadCase {
    const char* name;
    // Edits settings that would load as they are; the database is passed along for rows that need
    // a path inside its folder.
    std::function<void(LocalFlatFileSettings&, const Database&)> change;
    bool loads;
};

// GoogleTest finds this by argument type and prints the row's name in failure messages instead of
// its raw bytes.
void PrintTo(const LoadCase& row, std::ostream* out)
{
    *out << row.name;
}

class PluginLoad : public ::testing::TestWithParam<LoadCase> { };

// The returned status and ready() have to agree after the first load. The second load gets
// unspoilt settings, so a row that was refused would come up then if the first outcome did not
// stick.
TEST_P(PluginLoad, ComesUpOnlyWhenLoadedAndInitialised)
{
    Database database;
    LocalFlatFileSettings settings = database.settings();
    GetParam().change(settings, database);
    LocalFlatFile plugin;
    const Status status = plugin.load(settings);
    EXPECT_EQ(status == kStatusSuccess, GetParam().loads);
    EXPECT_EQ(plugin.ready(), GetParam().loads);
    // Once: a second load reports the first outcome and loads nothing new.
    EXPECT_EQ(plugin.load(database.settings()), status);
    EXPECT_EQ(plugin.ready(), GetParam().loads);
}

// A row starts from settings that load, so its own change is what causes the refusal.
// "init_refuses" needs two changes, since the hostile plug-in returns 5 only for the database path
// "refuse". "not_a_library" names a text file that exists, so the loader has to reject its
// content, while "no_library" names a file that is not there.
INSTANTIATE_TEST_SUITE_P(Settings, PluginLoad,
    ::testing::Values(LoadCase { "ours", [](auto&, auto&) {}, true },
        LoadCase { "switched_off", [](auto& s, auto&) { s.enabled = false; }, false },
        LoadCase { "no_copyright_path", [](auto& s, auto&) { s.copyrightPath.clear(); }, false },
        LoadCase { "no_database_path", [](auto& s, auto&) { s.databasePath.clear(); }, false },
        LoadCase { "no_library", [](auto& s, auto& d) { s.libraryPath = d.folder.path16() + u"/none.so"; }, false },
        LoadCase { "not_a_library", [](auto& s, auto&) { s.libraryPath = s.copyrightPath; }, false },
        LoadCase { "without_read_calls", [](auto& s, auto&) { s.libraryPath = wide(PARTIAL_PLUGIN); }, false },
        LoadCase { "init_refuses",
            [](auto& s, auto&) { s.libraryPath = wide(HOSTILE_PLUGIN), s.databasePath = u"refuse"; }, false },
        LoadCase { "database_is_no_folder", [](auto& s, auto&) { s.databasePath = s.rootPath; }, false },
        LoadCase { "root_file_missing", [](auto& s, auto& d) { s.rootPath = d.folder.path16() + u"/none"; }, false }),
    [](const auto& info) { return std::string(info.param.name); });

class PluginSettings : public SettingsTest { };

TEST_F(PluginSettings, APluginThatCannotBeUsedClearsItsSwitch)
{
    Database database;
    mwRoot& root = build();
    root.qffdbBackdoor.setBool(true);
    root.qffdbDllPath.setString(wide(FLATFILE_PLUGIN).c_str());
    root.qffdbPath.setString(database.folder.path16().c_str());
    root.qffdbRootPath.setString(wide(database.folder.path() + "/root.bin").c_str());
    {
        LocalFlatFile plugin;
        EXPECT_NE(loadLocalFlatFile(root, plugin), kStatusSuccess); // no copyright path
        EXPECT_FALSE(root.qffdbBackdoor.getBool());
    }
    // The failed load turned this off, so without setting it again the second load would be
    // refused as switched off.
    root.qffdbBackdoor.setBool(true);
    root.qffdbCopyrightPath.setString(wide(database.folder.path() + "/copyright.txt").c_str());
    // A new object, because a LocalFlatFile keeps the outcome of its first load and would go on
    // reporting the failure.
    LocalFlatFile plugin;
    EXPECT_EQ(loadLocalFlatFile(root, plugin), kStatusSuccess);
    EXPECT_TRUE(root.qffdbBackdoor.getBool());
    EXPECT_TRUE(plugin.ready());
}

// With the network off and a port that refuses connections, a packet that arrives in these tests
// can only have come from the local source.
FetcherSettings offline()
{
    FetcherSettings settings = loopbackSettings(RefusingPort().port());
    settings.enableNetwork = false;
    return settings;
}

TEST(LocalFlatFile, ServesTheFolderWithTheNetworkOffAndStoresUnderItsOwnSource)
{
    Database database;
    LocalFlatFile plugin;
    ASSERT_EQ(plugin.load(database.settings()), kStatusSuccess);
    // The rig holds a pointer to the plug-in, so the plug-in is declared first and destroyed last.
    Rig rig(offline(), &plugin);
    database.put(nodeId(kPlainType, 1), "queued packet");
    database.put(nodeId(kPlainType, 2), "blocking packet");
    database.put(nodeId(kUnstoredType, 3), "not for the disk");

    // The packets take two paths: node 1 is requested and settles over several frames, node 2 is
    // fetched inside one blocking call. Both must end at the plug-in.
    CacheNode* queued = rig.node(kPlainType, 1);
    EXPECT_EQ(referentText(rig.frameUntilSettled(queued)), "queued packet");
    CacheNode* blocking = rig.node(kPlainType, 2);
    EXPECT_EQ(referentText(rig.cache.getReferentBlocking(blocking, 0)), "blocking packet");
    CacheNode* unstored = rig.node(kUnstoredType, 3);
    EXPECT_EQ(referentText(rig.frameUntilSettled(unstored)), "not for the disk");

    // Stored under ("qffdb", 0), never under the server's source; and with
    // the local source's switch on, even a type that is not stored otherwise.
    DiskCache& disk = rig.fetcher->ownDiskCache();
    // Registering a pair that is already known gives back its number, which is how the test learns
    // the fetcher's own source without asking for it.
    const uint16_t local = disk.registerSource(u"qffdb", 0);
    EXPECT_EQ(rig.fetcher->currentSource(), local);
    EXPECT_EQ(rig.stored(nodeId(kPlainType, 1), local), "queued packet");
    EXPECT_EQ(rig.stored(nodeId(kUnstoredType, 3), local), "not for the disk");
    EXPECT_FALSE(rig.stored(nodeId(kPlainType, 1), disk.registerSource(u"127.0.0.1", 1)).has_value());

    // No file was put for this id, so the plug-in's read fails.
    CacheNode* missing = rig.node(kPlainType, 4);
    EXPECT_EQ(rig.frameUntilSettled(missing), nullptr);
    EXPECT_TRUE(missing->has(kNodeFailed)); // the database has no such packet: permanent
}

// Calls the plug-in's exported functions directly with a sink of its own, so a refusal seen here
// is the plug-in's and not that of the program around it.
TEST(LocalFlatFile, ServesNamesOfTheFolderOnly)
{
    Database database;
    writeFile(database.folder.path() + "/inside", "inside");
    writeFile(database.folder.path() + "/.hidden", "hidden");
    std::filesystem::create_directory(database.folder.path() + "/sub");
    writeFile(database.folder.path() + "/sub/file", "below");
    std::filesystem::create_symlink(database.folder.path() + "/inside", database.folder.path() + "/link");
    writeFile(database.folder.path() + "/empty", "");

    // RTLD_NODELETE keeps the library mapped after dlclose, so its code and static data stay in
    // place for later tests in the same process.
    void* library = dlopen(FLATFILE_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<QffWinInitCall>(dlsym(library, QFF_INIT_SYMBOL));
    auto read = reinterpret_cast<QffWinReadPacketCall>(dlsym(library, QFF_READ_PACKET_SYMBOL));
    ASSERT_EQ(init(database.folder.path().c_str(), (database.folder.path() + "/root.bin").c_str(),
                  (database.folder.path() + "/copyright.txt").c_str()),
        0);

    // The base has to stay the first member: the callbacks get a QffSink pointer and cast it back
    // to the Capture around it.
    struct Capture {
        QffSink base;
        std::string bytes;
    };
    // The lambdas capture nothing, so they convert to plain function pointers. Allocation resizes
    // the string and hands out its buffer, which holds until the next allocate or release on the
    // same sink.
    static const QffSinkCalls calls {
        nullptr,
        [](QffSink* sink, size_t size) -> void* {
            auto* capture = reinterpret_cast<Capture*>(sink);
            capture->bytes.assign(size, '\0');
            return capture->bytes.data();
        },
        [](QffSink* sink, void*) { reinterpret_cast<Capture*>(sink)->bytes.clear(); },
    };
    struct NameCase {
        const char* name;
        bool served;
    };
    // Most refused names belong to something that does exist in the folder. "link" points at
    // "inside", which is served under its own name, so it is the link that is refused; "empty" is
    // a regular file with no bytes, and it counts as a failure too.
    for (const NameCase& row : { NameCase { "inside", true }, NameCase { "../inside", false },
             NameCase { "sub/file", false }, NameCase { ".hidden", false }, NameCase { "link", false },
             NameCase { "empty", false }, NameCase { "sub", false }, NameCase { "", false },
             NameCase { "in%2fside", false }, NameCase { "missing", false } }) {
        Capture capture { { &calls }, {} };
        int32_t result = 0;
        EXPECT_EQ(read(row.name, &capture.base, &result) == 0, row.served) << row.name;
        if (row.served) {
            EXPECT_EQ(capture.bytes, "inside");
        }
    }

    // FIFOs named like a packet or in the root's place: a blocking open
    // would wait for a writer for ever, and the program's reader with it.
    // Each read runs aside; one still waiting after a generous deadline is
    // released by opening the other end, and fails the test.
    auto readRoot = reinterpret_cast<QffWinReadRootCall>(dlsym(library, QFF_READ_ROOT_SYMBOL));
    const std::string root = database.folder.path() + "/root.bin";
    std::filesystem::remove(root); // init saw a regular file; now a FIFO stands there
    // For the root the FIFO takes the path just removed; "fifo" is a new name. Both must be
    // refused at read time, since init has already run.
    for (const std::string& fifo : { database.folder.path() + "/fifo", root }) {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
        // The capture is local to the task, so a read that is still waiting shares no buffer with
        // the test thread.
        auto reading = std::async(std::launch::async, [&] {
            Capture capture { { &calls }, {} };
            int32_t result = 0;
            return fifo == root ? readRoot(&capture.base, &result) : read("fifo", &capture.base, &result);
        });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the read of " << fifo << " waits for a writer";
            // O_NONBLOCK makes this open fail at once if no reader is waiting, instead of hanging
            // the test. If one is waiting, its open completes and the close gives it end of file,
            // so get() below can return.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
        }
        EXPECT_NE(reading.get(), 0) << fifo;
    }
    dlclose(library);
}

// Types whose request names steer the hostile plug-in.
struct NamedTypes {
    // The leading number is the type that a MisuseCase row names, and the text after the question
    // mark holds the word the hostile plug-in searches for. Both have to stay in step with those
    // places.
    BytesType releaseAll { 20, false, true, u"flatfile?release-all" };
    BytesType huge { 22, false, true, u"flatfile?huge" };
    BytesType twice { 24, false, true, u"flatfile?twice" };
    BytesType fail { 26, false, true, u"flatfile?fail" };
};

// Registers the types on the first call only, however many rows run. The object is never deleted,
// so the registered pointers stay valid until the process ends.
NamedTypes& namedTypes()
{
    static NamedTypes* made = [] {
        auto* all = new NamedTypes;
        for (BytesType* type : { &all->releaseAll, &all->huge, &all->twice, &all->fail })
            registerCacheNodetype(type);
        return all;
    }();
    return *made;
}

struct MisuseCase {
    const char* name;
    uint8_t type;
    const char* referent; // null: the node fails for the run
};

void PrintTo(const MisuseCase& row, std::ostream* out)
{
    *out << row.name;
}

class PluginMisuse : public ::testing::TestWithParam<MisuseCase> { };

// The rows differ in what the plug-in does to its sink. With "twice" it writes one packet,
// allocates again and writes "second", and the later allocation is the one delivered.
TEST_P(PluginMisuse, EndsInTheLastPacketOrAPermanentFailure)
{
    namedTypes();
    Database database;
    LocalFlatFile plugin;
    ASSERT_EQ(plugin.load(database.settings(HOSTILE_PLUGIN)), kStatusSuccess);
    Rig rig(offline(), &plugin);
    CacheNode* node = rig.node(GetParam().type, 1);
    void* referent = rig.frameUntilSettled(node);
    if (GetParam().referent) {
        EXPECT_EQ(referentText(referent), GetParam().referent);
    } else {
        EXPECT_EQ(referent, nullptr);
        EXPECT_TRUE(node->has(kNodeFailed));
    }
    // The plug-in asks for 1 << 40 bytes, one tebibyte. The node's failure alone would not show
    // whether that was tried, so the largest allocation the type saw is checked as well.
    if (GetParam().type == 22) {
        EXPECT_LE(namedTypes().huge.largestAllocation.load(), PacketFetcherImpl::kMaxBodyBytes);
    }
}

// "released_everything" reports success with no packet left, and "failed_after_writing" leaves a
// packet but returns 2. Both fail, so a packet counts only when there is one and the call returned
// 0.
INSTANTIATE_TEST_SUITE_P(Sinks, PluginMisuse,
    ::testing::Values(MisuseCase { "released_everything", 20, nullptr }, MisuseCase { "asked_too_much", 22, nullptr },
        MisuseCase { "allocated_twice", 24, "second" }, MisuseCase { "failed_after_writing", 26, nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalFlatFile, ANotReadyPluginLeavesRequestsToTheNetwork)
{
    LocalFlatFile plugin; // never loaded
    Rig rig(offline(), &plugin);
    // An unready plug-in must not switch the fetcher to the local source, or network packets would
    // be stored under it.
    EXPECT_NE(rig.fetcher->currentSource(), rig.fetcher->ownDiskCache().registerSource(u"qffdb", 0));
    CacheNode* node = rig.node(kPlainType, 1);
    EXPECT_EQ(rig.frameUntilSettled(node), nullptr);
    EXPECT_TRUE(node->has(kNodeFailed)); // network off and no plug-in: no source
    EXPECT_EQ(plugin.served(), 0u);
}

// A local source that keeps what it is given until it is drained.
class HeldSource final : public LocalPacketSource {
public:
    // Checks that drain() ran after the last dispatch; a record still held here would never be
    // answered.
    ~HeldSource() override { EXPECT_TRUE(held.empty()) << "the fetcher went away with requests outstanding"; }
    bool ready() const override { return true; }
    // Accepts the request but does not answer it, so it stays outstanding and the fetcher has
    // something to wait for.
    Status dispatch(PacketRequest* record, PacketSink* sink) override
    {
        held.push_back({ record, sink });
        return kStatusSuccess;
    }
    // Answers the held requests with a failure and no data. The sink must not dispatch again from
    // within the loop, because a push_back could invalidate the iteration.
    void drain() override
    {
        for (auto [record, sink] : held)
            sink->onPacketArrived(record, kErrConnectFailed, nullptr);
        held.clear();
        ++drains;
    }
    std::vector<std::pair<PacketRequest*, PacketSink*>> held;
    int drains = 0;
};

TEST(LocalFlatFile, TheFetcherWaitsForTheLocalSourceBeforeItGoes)
{
    HeldSource source;
    {
        // The inner scope destroys the rig, and the fetcher with it, while the source is still
        // alive to be drained and counted.
        Rig rig(offline(), &source);
        CacheNode* node = rig.node(kPlainType, 1);
        // Asks frame by frame until the request reaches the source, and gives up after four frames
        // so a lost request fails the test instead of hanging it.
        for (int frame = 0; frame < 4 && source.held.empty(); ++frame) {
            rig.cache.getReferent(node, 0);
            rig.cache.updateFrame();
        }
        ASSERT_EQ(source.held.size(), 1u);
    }
    EXPECT_GT(source.drains, 0);
}

} // namespace
