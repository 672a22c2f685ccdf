// diskcache: a developer tool over a cache directory.
//   diskcache ls DIR                          list the directory entries
//   diskcache put DIR HOST PORT ID FILE       store FILE's bytes
//   diskcache get DIR HOST PORT ID [FILE]     fetch an entry (to stdout)
//   diskcache fsck DIR                        recover, check, read every entry; prints "OK"
//   diskcache stress DIR [--ops N] [--seed S] [--check] [--kill-at-write N [--tear]]
// IDs are four hexadecimal words, "w0:w1:w2:w3". Every command takes
// --size MB (the size limit, 32 by default). The stress run stores, reads and
// deletes entries whose bytes follow from their id, and checks every read;
// with --kill-at-write it sends itself SIGKILL at that file operation (after
// writing half of it with --tear), for crash tests; --check first runs the
// checks of fsck on what the previous run left.
#include "common/base/Log.h"
#include "common/dbase/DiskCache.h"
#include "support/dbase/FaultInjectingFileSystem.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The upper 16 bits mark an id as made by the stress run; the lower 16 are left for a random
// number.
constexpr uint32_t kStressTag = 0x5EED0000;

struct Arguments {
    std::vector<std::string> positional;
    uint64_t sizeMegabytes = 32;
    // Zero means no limit: the stress loop then runs until wrong bytes or a signal end it.
    uint64_t ops = 0;
    uint64_t seed = 1;
    // Zero leaves the fault unarmed.
    uint64_t killAtWrite = 0;
    bool tear = false;
    bool check = false;
};

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// %n stores how many characters were consumed and is not counted in the result of sscanf.
// Comparing it with the length refuses trailing text: "1:2:3:4x" yields four words but uses 7 of 8
// characters. The id is left untouched on failure.
bool parseId(const std::string& text, DiskCacheId* id)
{
    unsigned words[4];
    int used = 0;
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x%n", &words[0], &words[1], &words[2], &words[3], &used) != 4
        || size_t(used) != text.size())
        return false;
    for (int i = 0; i < 4; ++i)
        id->words[i] = words[i];
    return true;
}

// One aligned buffer, grown as needed and reused: fresh large allocations
// for every entry would dominate the tool's time under the sanitizers.
DiskCacheBuffer& sharedBuffer(uint32_t bytes)
{
    static DiskCacheBuffer buffer;
    // Rounds up to whole 4096-byte units, since aligned_alloc wants a size that is a multiple of
    // the alignment: 5000 becomes 8192, and 0 still gets 4096. Growing drops the old contents, and
    // each call hands out the same buffer, so callers must be done with the previous entry.
    uint32_t capacity = std::max<uint32_t>((bytes + 4095) / 4096 * 4096, 4096);
    if (buffer.capacity < capacity) {
        std::free(buffer.data);
        buffer.data = static_cast<uint8_t*>(std::aligned_alloc(4096, capacity));
        buffer.capacity = capacity;
    }
    buffer.length = 0;
    return buffer;
}

// The SplitMix64 step: equal inputs give equal outputs on every run, which lets a later process
// recompute what an earlier one stored. Shifts bind tighter than ^, so x ^ x >> 30 means x ^ (x >>
// 30).
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ x >> 30) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ x >> 27) * 0x94D049BB133111EBull;
    return x ^ x >> 31;
}

// Stress ids: {tag | number, size, salt, 0}; the bytes follow from the id.
void stressBytes(const DiskCacheId& id, uint8_t* out)
{
    // The size in words[1] is not part of the seed, so ids that differ only in size share their
    // leading bytes. Each mixed value supplies eight bytes, lowest first: byte 10 is bits 16 to 23
    // of mix(seed + 1). The caller provides room for words[1] bytes.
    uint64_t seed = mix(uint64_t(id.words[0]) << 32 | id.words[2]);
    for (uint32_t i = 0; i < id.words[1]; ++i)
        out[i] = uint8_t(mix(seed + i / 8) >> (i % 8 * 8));
}

// An entry stored with "put" under an id of this pattern is judged as a stress entry too, and fsck
// would then expect the generated bytes in it.
bool isStressId(const DiskCacheId& id)
{
    return (id.words[0] & 0xFFFF0000) == kStressTag && id.words[3] == 0;
}

// Reads an entry: 0 with the bytes, or the status.
Status fetch(DiskCache& cache, uint16_t source, const DiskCacheId& id, std::vector<uint8_t>* bytes)
{
    EntryHandle* handle = nullptr;
    Status status = cache.openEntry(source, id, &handle);
    if (status != kStatusSuccess)
        return status;
    // A size of 0 is turned into an I/O error without a read. The handle is closed on both paths
    // before the status is looked at, and the bytes are copied out because the next fetch or store
    // reuses the buffer. On failure *bytes keeps its old contents.
    uint32_t size = cache.validateHandle(handle);
    DiskCacheBuffer& buffer = sharedBuffer(size);
    status = size == 0 ? kErrIoFailed : cache.readEntry(handle, buffer);
    cache.closeEntry(handle);
    if (status == kStatusSuccess)
        bytes->assign(buffer.data, buffer.data + buffer.length);
    return status;
}

Status store(DiskCache& cache, uint16_t source, const DiskCacheId& id, const uint8_t* data, uint32_t length)
{
    EntryHandle* handle = nullptr;
    Status status = cache.storeEntry(source, id, length, &handle);
    if (status != kStatusSuccess)
        return status;
    DiskCacheBuffer& buffer = sharedBuffer(length);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (length > 0)
        std::memcpy(buffer.data, data, length);
    buffer.length = length;
    status = cache.writeEntry(handle, buffer);
    cache.closeEntry(handle);
    // storeEntry has already made the entry, so a failed write deletes it again, after its handle
    // is closed, rather than leaving an entry without its data.
    if (status != kStatusSuccess)
        cache.deleteEntry(source, id);
    return status;
}

int list(DiskCache& cache)
{
    cache.forEachEntry([](const DiskCacheListing& entry) {
        std::printf("%08x:%08x:%08x:%08x source %u %s %u blocks %u%s\n", entry.words[0], entry.words[1], entry.words[2],
            entry.words[3], entry.source, entry.sideFile ? "side file" : "block", entry.location, entry.blocks,
            entry.valid ? "" : " (stale)");
    });
    return 0;
}

// The checks of fsck; prints "OK" and counts when quiet is false.
int fsck(DiskCache& cache, bool quiet = false)
{
    if (!cache.isOpen()) {
        std::printf("FAILED: no cache file\n");
        return 1;
    }
    // A rebuilt cache may well be consistent, but its earlier entries were not recovered, so this
    // counts as a failure before anything is verified.
    if (cache.rebuiltAtOpen()) {
        std::printf("FAILED: the cache file could not be recovered and was rebuilt\n");
        return 1;
    }
    std::vector<std::string> problems;
    bool consistent = cache.verify(&problems);
    for (const std::string& line : problems)
        std::printf("problem: %s\n", line.c_str());
    // The ids are gathered first and read after the walk, so no entry is opened from inside the
    // callback. Stale entries are left out.
    std::vector<std::pair<uint16_t, DiskCacheId>> entries;
    cache.forEachEntry([&](const DiskCacheListing& entry) {
        if (!entry.valid)
            return;
        DiskCacheId id;
        std::memcpy(id.words, entry.words, sizeof id.words);
        entries.emplace_back(entry.source, id);
    });
    size_t read = 0, absent = 0, wrong = 0;
    std::vector<uint8_t> bytes, expected;
    for (const auto& [source, id] : entries) {
        Status status = fetch(cache, source, id, &bytes);
        // An entry that cannot be read counts as absent and does not fail the check; only
        // inconsistencies and wrong bytes do.
        if (status != kStatusSuccess) {
            ++absent;
            continue;
        }
        ++read;
        if (!isStressId(id))
            continue;
        expected.resize(id.words[1]);
        stressBytes(id, expected.data());
        // Vector comparison includes the length, so an entry that comes back shorter or longer
        // than its id says is wrong as well.
        if (bytes != expected) {
            ++wrong;
            std::printf("problem: entry %08x:%08x:%08x:%08x reads wrong bytes\n", id.words[0], id.words[1], id.words[2],
                id.words[3]);
        }
    }
    if (!consistent || wrong > 0)
        return 1;
    if (!quiet)
        std::printf("OK\n%zu entries read back, %zu absent\n", read, absent);
    return 0;
}

int stress(const Arguments& arguments)
{
    // Declared before the cache, which keeps a pointer to it through the options, so it is
    // destroyed after the cache. The fault is armed before the cache opens and can therefore
    // strike during opening and recovery too. SIGKILL cannot be caught, so no destructor or flush
    // tidies up behind it.
    FaultInjectingFileSystem fileSystem(posixCacheFileSystem());
    if (arguments.killAtWrite > 0) {
        fileSystem.arm(arguments.killAtWrite, arguments.tear ? FaultMode::tear : FaultMode::stop);
        fileSystem.onFault = [] { std::raise(SIGKILL); };
    }
    DiskCacheOptions options;
    options.fileSystem = &fileSystem;
    DiskCache cache(widen(arguments.positional[1]), arguments.sizeMegabytes << 20, options);
    if (!cache.isOpen())
        return 1;
    if (arguments.check && fsck(cache, true) != 0)
        return 1;
    std::mt19937_64 random(arguments.seed);
    // Ids to read and delete later, starting with the valid stress entries an earlier run left, so
    // that survivors of a crash are read again as well.
    std::vector<DiskCacheId> known;
    cache.forEachEntry([&](const DiskCacheListing& entry) {
        DiskCacheId id;
        std::memcpy(id.words, entry.words, sizeof id.words);
        if (entry.valid && isStressId(id))
            known.push_back(id);
    });
    uint16_t source = cache.registerSource(u"stress-host", 80);
    // One mebibyte holds the largest size drawn below, 599999 bytes.
    std::vector<uint8_t> bytes(1 << 20), read, expected;
    for (uint64_t op = 0; arguments.ops == 0 || op < arguments.ops; ++op) {
        // Out of 1000 rolls, about 550 store, 300 read, 120 delete, 20 checkpoint, 5 register
        // other sources and 5 resize. An empty list forces a store, which also keeps the modulo by
        // known.size() in the later branches from dividing by zero.
        uint32_t roll = uint32_t(random() % 1000);
        if (roll < 550 || known.empty()) {
            DiskCacheId id;
            id.words[0] = kStressTag | uint32_t(random() % 0x10000);
            uint32_t kind = uint32_t(random() % 100);
            // A fifth of the sizes are 0 to 2047 bytes, 70 percent 2048 to 65535, 9 percent 65536
            // to 204799, and the last percent 300000 to 599999.
            id.words[1] = kind < 20 ? uint32_t(random() % 2048)
                : kind < 90         ? 2048 + uint32_t(random() % (62 * 1024))
                : kind < 99         ? 65536 + uint32_t(random() % (136 * 1024))
                                    : 300000 + uint32_t(random() % 300000);
            id.words[2] = uint32_t(random());
            stressBytes(id, bytes.data());
            if (store(cache, source, id, bytes.data(), id.words[1]) == kStatusSuccess)
                known.push_back(id);
        } else if (roll < 850) {
            const DiskCacheId& id = known[random() % known.size()];
            // A failed fetch is passed over, and the id stays in the list; only bytes that differ
            // end the run, with a status of its own.
            if (fetch(cache, source, id, &read) == kStatusSuccess) {
                expected.resize(id.words[1]);
                stressBytes(id, expected.data());
                if (read != expected) {
                    std::printf(
                        "WRONG BYTES for %08x:%08x:%08x:%08x\n", id.words[0], id.words[1], id.words[2], id.words[3]);
                    return 3;
                }
            }
        } else if (roll < 970) {
            size_t at = random() % known.size();
            cache.deleteEntry(source, known[at]);
            // The last id fills the gap, which avoids shifting the rest; the order of the list
            // does not matter because picks are random.
            known[at] = known.back();
            known.pop_back();
        } else if (roll < 990) {
            cache.checkpoint();
        } else if (roll < 995) {
            // Other sources come and go; a ninth replaces the oldest.
            std::string name = "other-" + std::to_string(random() % 12);
            cache.registerSource(widen(name), 80);
            // The registration above may have pushed out stress-host, so it is registered again
            // and its current number is used from here on.
            source = cache.registerSource(u"stress-host", 80);
        } else {
            cache.resize((arguments.sizeMegabytes + random() % 16) << 20);
        }
    }
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: diskcache ls|put|get|fsck|stress DIR ... (see the source for the arguments)\n");
    return 2;
}

// The engine's error and notice lines go to standard error. Opening the
// channels announces them on standard output, which carries the tool's
// report and the bytes of "get": the announcement goes to standard error too.
void openEngineLog()
{
    // Text already buffered must leave before descriptor 1 is redirected. The second flush sends
    // the announcement out while the descriptor still points at standard error; later it would
    // land in the tool's own output.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    if (saved >= 0)
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    openLogChannels(u"stderr", true, u"stderr", true);
    std::fflush(stdout);
    if (saved >= 0) {
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
}

} // namespace

int main(int argc, char** argv)
{
    openEngineLog();
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Takes the following word and moves i past it; a missing word gives 0. Base 0 also
        // accepts hexadecimal with 0x and octal with a leading 0.
        auto number = [&] { return i + 1 < argc ? std::strtoull(argv[++i], nullptr, 0) : 0; };
        if (word == "--size")
            arguments.sizeMegabytes = number();
        else if (word == "--ops")
            arguments.ops = number();
        else if (word == "--seed")
            arguments.seed = number();
        else if (word == "--kill-at-write")
            arguments.killAtWrite = number();
        else if (word == "--tear")
            arguments.tear = true;
        else if (word == "--check")
            arguments.check = true;
        else
            arguments.positional.push_back(word);
    }
    const auto& words = arguments.positional;
    if (words.size() < 2)
        return usage();
    const std::string& command = words[0];
    // Branches off before the cache below is opened, because the stress run opens the same
    // directory through its own file system.
    if (command == "stress")
        return stress(arguments);
    DiskCache cache(widen(words[1]), arguments.sizeMegabytes << 20);
    if (!cache.isOpen()) {
        std::fprintf(stderr, "diskcache: cannot open the cache in %s\n", words[1].c_str());
        return 1;
    }
    if (command == "ls")
        return list(cache);
    if (command == "fsck")
        return fsck(cache);
    DiskCacheId id;
    if ((command != "put" && command != "get") || words.size() < 5 || !parseId(words[4], &id))
        return usage();
    uint16_t source = cache.registerSource(widen(words[2]), uint16_t(std::strtoul(words[3].c_str(), nullptr, 0)));
    if (source == 0) {
        std::fprintf(stderr, "diskcache: cannot register source %s\n", words[2].c_str());
        return 1;
    }
    if (command == "put") {
        if (words.size() < 6)
            return usage();
        std::ifstream in(words[5], std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened has its fail bit set and is neither good nor at its end.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "diskcache: cannot read %s\n", words[5].c_str());
            return 1;
        }
        Status status = store(cache, source, id, data.data(), uint32_t(data.size()));
        if (status != kStatusSuccess) {
            std::fprintf(stderr, "diskcache: store failed: 0x%08X\n", status);
            return 1;
        }
        return 0;
    }
    std::vector<uint8_t> data;
    Status status = fetch(cache, source, id, &data);
    if (status != kStatusSuccess) {
        std::fprintf(stderr, "diskcache: no entry (0x%08X)\n", status);
        return 1;
    }
    FILE* out = words.size() > 5 ? std::fopen(words[5].c_str(), "wb") : stdout;
    if (!out || std::fwrite(data.data(), 1, data.size(), out) != data.size()) {
        std::fprintf(stderr, "diskcache: cannot write the entry out\n");
        return 1;
    }
    if (out != stdout)
        std::fclose(out);
    return 0;
}
