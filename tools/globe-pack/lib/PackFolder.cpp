/*
 * Names packets, converts between tile positions and quadtree digits, and moves whole files to and
 * from disk. A name comes from asking the id's registered node type for its request text and
 * cutting the flat-file prefix. tileNodeId and tileOfId are inverses and must keep the same digit
 * layout. Writes go to a temporary file that is renamed into place once complete.
 */
#include "PackFolder.h"

#include "common/base/Utf8.h"
#include "data/CacheNodetype.h"
#include "data/DatabaseRoot.h"
#include "data/NodeTypeTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace globepack {

namespace {

constexpr std::string_view kFlatfilePrefix = "flatfile?";

std::string nameOf(const CacheNodeId& id)
{
    registerNodeTypes();
    const CacheNodetype* type = findCacheNodetype(id.typeKey());
    char16_t buffer[256];
    // An unknown type or a refused request gives an empty name, which callers must check before
    // using it as a file name.
    if (!type || !type->requestName(id, buffer, std::size(buffer)))
        return {};
    std::string name = toUtf8(buffer);
    if (name.starts_with(kFlatfilePrefix))
        name.erase(0, kFlatfilePrefix.size());
    return name;
}

} // namespace

// The node types hold the prefix switch and the root version process-wide;
// the packer is one thread and sets them for each name it asks for.
std::string packetFileName(const CacheNodeId& id, bool compressed)
{
    // This switch stays set after the call, so it is set again for each name and never assumed.
    setCompressedPacketRequests(compressed);
    return nameOf(id);
}

std::string databaseRootFileName(int32_t version)
{
    setDatabaseRootVersion(version);
    return nameOf(databaseRootNodeId(version));
}

CacheNodeId tileNodeId(uint32_t type, uint16_t version, int level, uint32_t column, uint32_t row, uint16_t channel)
{
    uint8_t digits[CacheNodeId::kMaxDigits] = {};
    for (int i = 0; i < level && i < int(CacheNodeId::kMaxDigits); ++i) {
        // The highest bit comes first, as digits run from the root down. Column 5 (101) and row 3
        // (011) at level 3 give the digits 1, 3, 2.
        const int shift = level - 1 - i;
        const uint32_t x = (column >> shift) & 1, y = (row >> shift) & 1;
        // Digits run counter-clockwise from the lower left: 0 lower left, 1 lower right, 2 upper
        // right, 3 upper left.
        digits[i] = uint8_t(y ? (x ? 2 : 3) : (x ? 1 : 0));
    }
    return makeCacheNodeId(type, 1, version, uint32_t(level), digits, channel);
}

void tileOfId(const CacheNodeId& id, int& level, uint32_t& column, uint32_t& row)
{
    level = id.digitCount();
    column = row = 0;
    for (int i = 0; i < level && i < int(CacheNodeId::kMaxDigits); ++i) {
        const uint32_t d = id.digit(uint32_t(i));
        // Digits 1 and 2 are the right half, 2 and 3 the upper half; 1, 3, 2 gives back column 5
        // and row 3.
        column = column << 1 | ((d == 1 || d == 2) ? 1 : 0);
        row = row << 1 | ((d == 2 || d == 3) ? 1 : 0);
    }
}

bool writePackFile(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    // The temporary file sits in the target folder because rename replaces a file atomically only
    // within one file system.
    std::string temporary = dir + "/.pack-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop carries on from done.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // close and unlink may change errno, so the cause is kept across them.
            const int saved = errno;
            close(fd);
            unlink(temporary.c_str());
            errno = saved;
            return false;
        }
        done += size_t(n);
    }
    // Served files are read by others: the private mode of mkstemp would hide them.
    bool ok = fchmod(fd, 0644) == 0;
    // close comes first in the condition so that the descriptor is closed even when fchmod failed;
    // it can also report a late write error.
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), (dir + "/" + name).c_str()) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool readPackFile(const std::string& dir, const std::string& name, Bytes& bytes)
{
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "rb");
    if (!file)
        return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 at the end and on error alike; only ferror tells them apart. After an error,
    // bytes holds what was read so far.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

} // namespace globepack
