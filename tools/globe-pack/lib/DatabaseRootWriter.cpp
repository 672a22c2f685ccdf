/*
 * Builds a database root packet in memory: an eight-byte header, the key as it is, then the body,
 * optionally wrapped. Returns nothing when the key has the wrong length, the body holds a NUL or
 * wrapping fails.
 */
#include "DatabaseRootWriter.h"

#include "data/DatabaseRoot.h"

namespace globepack {

std::optional<Bytes> writeDatabaseRoot(const PackedDatabaseRoot& root)
{
    if (root.key.size() != kDatabaseRootKeyBytes || root.body.find('\0') != std::string::npos)
        return std::nullopt;
    Bytes header;
    putU32(header, kDatabaseRootMagic);
    putU8(header, root.quadtreeVersion);
    putU8(header, 0);
    putU16(header, root.databaseVersion);
    // The header is scrambled as a whole, then the magic is put back in clear over its first
    // bytes.
    scramble(header, root.key);
    setU32(header, 0, kDatabaseRootMagic);

    Bytes body(root.body.begin(), root.body.end());
    if (root.wrapBody && !body.empty()) {
        std::optional<Bytes> wrapped = wrapPacket(body);
        if (!wrapped)
            return std::nullopt;
        body = std::move(*wrapped);
    }
    // Scrambling comes after wrapping, so a reader has to undo it first.
    scramble(body, root.key);

    Bytes packet = std::move(header);
    packet.insert(packet.end(), root.key.begin(), root.key.end());
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

} // namespace globepack
