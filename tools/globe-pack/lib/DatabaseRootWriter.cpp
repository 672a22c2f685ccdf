#include "DatabaseRootWriter.h"

#include "data/DatabaseRoot.h"

namespace globepack {

std::optional<Bytes> writeDatabaseRoot(const DatabaseRootSpec& spec)
{
    if (spec.key.size() != kDatabaseRootKeyBytes || spec.body.find('\0') != std::string::npos)
        return std::nullopt;
    Bytes header;
    putU32(header, kDatabaseRootMagic);
    putU8(header, spec.quadtreeVersion);
    putU8(header, 0);
    putU16(header, spec.databaseVersion);
    scramble(header, spec.key);
    setU32(header, 0, kDatabaseRootMagic);

    Bytes body(spec.body.begin(), spec.body.end());
    if (spec.wrapBody && !body.empty()) {
        std::optional<Bytes> wrapped = wrapPacket(body);
        if (!wrapped)
            return std::nullopt;
        body = std::move(*wrapped);
    }
    scramble(body, spec.key);

    Bytes packet = std::move(header);
    packet.insert(packet.end(), spec.key.begin(), spec.key.end());
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

} // namespace globepack
