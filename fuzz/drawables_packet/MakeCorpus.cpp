// drawables_packet_corpus [--check] DIR: the seed corpus of the
// drawables_packet fuzz target, made with the tests' packet writer. Without
// --check it writes the seeds into DIR; with it, it fails unless DIR holds
// exactly these seeds (CTest runs it so, against the committed corpus).
// Each seed: u8 digit count, u32 id word 2, u32 id word 3, u8 arena
// fail-after, then the packet (see the fuzz target).
#include "DrawablesPacketWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace dw = drawables_writer;

namespace {

// The four id bytes go out lowest first, because the target's readWord puts them together in that
// order: the default 0x70000000 becomes 00 00 00 70. Word 3 stays 0 in every seed. With the digit
// count and the fail-after byte this makes 10 bytes, the target's kPrefixBytes, so the packet must
// start right behind them.
dw::Bytes seed(const dw::Bytes& packet, uint8_t digits = 2, uint32_t word2 = 0x70000000, uint8_t failAfter = 0)
{
    dw::Bytes out { digits };
    for (uint32_t word : { word2, 0u })
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(word >> (8 * i)));
    out.push_back(failAfter);
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

// Neighbouring points differ by 0.001 in x and y, so none repeat: line(3) gives (0.1, 0.2),
// (0.101, 0.199), (0.102, 0.198). The target aborts on a street with equal neighbours.
std::vector<dw::Point> line(int n)
{
    std::vector<dw::Point> points;
    for (int i = 0; i < n; ++i)
        points.push_back({ 0.1 + 0.001 * i, 0.2 - 0.001 * i, 0.0 });
    return points;
}

dw::Element named(const std::string& name, std::vector<dw::Point> points)
{
    dw::Element e;
    e.name = name;
    e.points = std::move(points);
    return e;
}

std::vector<dw::Group> everyType()
{
    // A lone 0xE9 at the end is not valid UTF-8, unlike the other non-ASCII names here.
    dw::Element site = named("Caf\xe9", line(1));
    site.address = "1 Rue";
    site.phone = "555";
    dw::Element linked = named("Shop", line(1));
    linked.link = "http://shop.example/";
    dw::Element landmark = named("\xe4\xb8\x96", line(2));
    landmark.iconName = "tower.png";
    landmark.text = "tall";
    landmark.value = 42;
    landmark.data = { 1, 2, 3, 4, 5 };
    // The type 7 name is split into two literals because a hex escape takes every hex digit after
    // it, so the "e" would otherwise join \x9f.
    return {
        { 2, { named("Main St", line(3)) } },
        { 3, { site, linked } },
        { 4, { named("never", line(2)) } },
        { 5, { named("line", line(4)) } },
        { 6, { named("area", line(5)) } },
        { 7,
            { named("Stra\xc3\x9f"
                    "e",
                line(2)) } },
        { 8, { named("\xe4\xb8\x96\xe7\x95\x8c", line(1)) } },
        { 9, { landmark } },
    };
}

std::map<std::string, dw::Bytes> seeds()
{
    std::map<std::string, dw::Bytes> out;
    const dw::Bytes every = dw::write(everyType()).bytes;
    out["every_type"] = seed(every);
    out["every_type_wrapped"] = seed(dw::wrap(every, 0)); // stored blocks: the same bytes from any zlib
    // Five arena requests succeed; the sixth and all later ones return null.
    out["arena_fails"] = seed(every, 2, 0x70000000, 5);
    // 40 digits go past the 32 that one id word has bits.
    out["deep_id"] = seed(every, 40, 0xFFFFFFFF);
    out["empty"] = seed(dw::write({}).bytes);
    out["unknown_only"] = seed(dw::write({ { 77, { named("x", line(2)) } } }).bytes);

    const dw::Point a { 0.1, 0.2, 0 }, b { 0.3, 0.2, 0 };
    // The first street has two distinct points once its repeat is dropped, the least the target
    // accepts; the second has only one.
    out["street_repeats"] = seed(dw::write({ { 2, { named("r", { a, a, b }), named("s", { a, a }) } } }).bytes);

    std::vector<dw::Group> longer = everyType();
    // By reference, so that the larger record sizes stay in the list that is written.
    for (dw::Group& g : longer)
        g.recordSize = dw::naturalRecordSize(g.type) + 12;
    out["long_records"] = seed(dw::write(longer).bytes);

    dw::Element fourByte = named("a\xf0\x9f\x98\x80", line(2));
    fourByte.text = "\xf0\x9f\x98\x80";
    out["four_byte_text"] = seed(dw::write({ { 7, { fourByte } }, { 9, { fourByte } } }).bytes);

    dw::Element reserved = named("A&B/C \"q\"", line(1));
    out["search_link"] = seed(dw::write({ { 8, { reserved } } }).bytes);

    // Every record names the first one's text.
    std::vector<dw::Element> sharing(40, named("", line(2)));
    sharing[0].name.assign(300, 'w');
    dw::Layout shared = dw::write({ { 5, sharing } });
    // The first word of a record refers to its name. Copying record 0's word into all 40 records
    // makes them share the one 300-character text, which the packet holds once.
    const uint32_t name = dw::u32At(shared.bytes, shared.elementRecord[0][0]);
    for (size_t at : shared.elementRecord[0])
        dw::putU32At(shared.bytes, at, name);
    out["shared_name"] = seed(shared.bytes);

    dw::Bytes cut = every;
    // Only the packet loses its last three bytes; the prefix is added afterwards and stays whole.
    cut.resize(cut.size() - 3);
    out["truncated"] = seed(cut);
    return out;
}

// A file that can't be opened reads as empty, which matches no seed, since each has at least its
// 10-byte prefix.
dw::Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return dw::Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[argc - 1];
    const std::map<std::string, dw::Bytes> made = seeds();
    if (check) {
        int faults = 0;
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++files;
            const auto it = made.find(entry.path().filename().string());
            if (it == made.end() || readFile(entry.path()) != it->second) {
                std::fprintf(stderr, "%s is not what the generator makes\n", entry.path().c_str());
                ++faults;
            }
        }
        // The loop above can't notice a seed that has no file; only the count shows it, as 11
        // files against 12 seeds.
        if (files != made.size()) {
            std::fprintf(stderr, "the corpus holds %zu seeds, the generator makes %zu\n", files, made.size());
            ++faults;
        }
        return faults == 0 ? 0 : 1;
    }
    // Files of the same name are overwritten, but others in the folder stay, and --check would
    // then report them.
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : made) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
