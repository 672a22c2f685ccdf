// packet-dump DIR NAME [--raw]: prints a packet of a globe-pack folder
// readably, or with --raw writes the bytes its reader parses (descrambled,
// inflated) to the standard output.
#include "PacketDump.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const bool raw = argc == 4 && std::strcmp(argv[3], "--raw") == 0;
    if (argc != 3 && !raw) {
        std::fprintf(stderr,
            "usage: packet-dump DIR NAME [--raw]   (NAME as in the folder: dbRoot.v4, q2-0, f1c-0...-t.1, ...)\n");
        return 2;
    }
    std::string text, error;
    if (raw) {
        if (!globepack::packetBytes(argv[1], argv[2], text, error)) {
            std::fputs(error.c_str(), stderr);
            return 1;
        }
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
    }
    const bool ok = globepack::dumpPacket(argv[1], argv[2], text);
    std::fputs(text.c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}
