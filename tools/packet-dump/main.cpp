// packet-dump DIR NAME: prints a packet of a globe-pack folder readably.
#include "PacketDump.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(
            stderr, "usage: packet-dump DIR NAME   (NAME as in the folder: dbRoot.v4, q2-0, f1c-0...-t.1, ...)\n");
        return 2;
    }
    std::string text;
    const bool ok = globepack::dumpPacket(argv[1], argv[2], text);
    std::fputs(text.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}
