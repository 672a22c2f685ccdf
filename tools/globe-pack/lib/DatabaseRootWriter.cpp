#include "DatabaseRootWriter.h"

#include "data/DatabaseRoot.h"

namespace globepack {

std::optional<Bytes> writeDatabaseRoot(const PackedDatabaseRoot& packed)
{
    if (packed.key.size() != kDatabaseRootKeyBytes || packed.body.find('\0') != std::string::npos)
        return std::nullopt;
    Bytes header;
    putU32(header, kDatabaseRootMagic);
    putU8(header, packed.quadtreeVersion);
    putU8(header, 0);
    putU16(header, packed.databaseVersion);
    scramble(header, packed.key);
    setU32(header, 0, kDatabaseRootMagic);

    Bytes body(packed.body.begin(), packed.body.end());
    if (packed.wrapBody && !body.empty()) {
        std::optional<Bytes> wrapped = wrapPacket(body);
        if (!wrapped)
            return std::nullopt;
        body = std::move(*wrapped);
    }
    scramble(body, packed.key);

    Bytes packet = std::move(header);
    packet.insert(packet.end(), packed.key.begin(), packed.key.end());
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

} // namespace globepack
