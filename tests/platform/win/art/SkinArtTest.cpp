/*
 * Checks the skin bitmaps, the lookup that turns a bitmap id into a file, and the tool that draws
 * bitmaps from a text description. The tests on shipped data open a resource module, resolve ids
 * to paths, decode the files and compare sizes, keyed pixels and button states. They read the
 * source and build data folders, so the generated art has to exist before they run. The remaining
 * tests write their own input into a scratch folder and look at the paths found, or at the tool's
 * exit status and the files it leaves.
 */
#include "platform/registry/ScratchFolder.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/ResourceBundleBitmap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace win;

// Magenta. Decoded pixels are compared with it as whole 32-bit values in red, green, blue order,
// so the top byte must be zero for a match.
constexpr uint32_t kKey = 0xFF00FF;

// Creates missing parent folders first, so a test can name a nested path directly. Binary mode
// keeps the bytes exactly as given.
void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as zero bytes and goes to the decoder like any other content,
// so callers check the optional, not the file.
std::optional<DecodedBitmap> readBmp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Pixels are stored row by row from the top, so y * width + x finds one: in a picture 5 wide,
// (2,1) is index 7. There is no range check; callers compare the size first or derive x and y from
// it.
uint32_t pixel(const DecodedBitmap& b, int x, int y)
{
    return b.pixels[size_t(y) * size_t(b.width) + size_t(x)];
}

size_t keyedPixels(const DecodedBitmap& b)
{
    return size_t(std::count(b.pixels.begin(), b.pixels.end(), kKey));
}

std::shared_ptr<ResourceModule> shippedModule(const char* language)
{
    // The last argument is the build folder, where files missing from the source data are looked
    // for.
    return openResourceModule(
        std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", language, std::string(OV3D_BINARY_DIR) + "/data");
}

// Runs the art tool on a description; its exit status.
int runSkinart(const std::filesystem::path& description, const std::filesystem::path& folder)
{
    pid_t child = fork();
    // The child does nothing but redirect its error output and start the tool. The redirection
    // keeps the messages of expected refusals out of the test output.
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        // The path appears twice, as the program to run and as its argv[0]. The terminator is cast
        // because a variadic call does not convert a bare null to a pointer.
        execl(OV3D_SKINART, OV3D_SKINART, description.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 differs from the 0 and 1 the tests expect.
        _exit(127);
    }
    int status = 0;
    // A failed fork, a failed wait and a tool ended by a signal all give -1, so a crash cannot
    // pass for a refusal with status 1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

enum class Shape {
    keyedRound, // keyed outside a round shape: corner pixels keyed, centre not
    keyedCorner, // a frame corner: only its outer corner keyed
    plain, // no key at all
};

struct ArtCase {
    UINT id;
    int width;
    int height;
    Shape shape;
    // Read only for keyedCorner; the other shapes leave them at 0.
    int outerX = 0, outerY = 0; // the keyed corner of a frame corner
};

// The sizes are those of the rectangles the main frame and panes lay the
// pictures out in; the keys follow which windows cut their shape.
const ArtCase kArt[] = {
    // The frame's corners and edges (1160-1163, 1170-1173) are keyed along
    // the outside; the frame skin's tests compare their shape with the
    // window region cut from them.
    { 1180, 150, 22, Shape::keyedRound },
    { 1200, 12, 12, Shape::keyedCorner, 0, 0 },
    { 1000, 24, 25, Shape::keyedRound },
    { 1001, 24, 25, Shape::keyedRound },
    { 1002, 24, 25, Shape::keyedRound },
    { 1010, 46, 46, Shape::keyedRound },
    { 1012, 46, 46, Shape::keyedRound },
    { 1020, 39, 37, Shape::keyedRound },
    { 1030, 33, 34, Shape::keyedRound },
    { 1040, 34, 33, Shape::keyedRound },
    { 1043, 46, 46, Shape::keyedRound },
    { 1046, 46, 46, Shape::keyedRound },
    { 1050, 88, 89, Shape::keyedRound },
    { 1052, 88, 89, Shape::keyedRound },
    { 1060, 24, 25, Shape::keyedRound },
    { 1100, 41, 41, Shape::keyedRound },
    { 1122, 25, 25, Shape::keyedRound },
    { 1140, 40, 41, Shape::keyedRound },
    { 1142, 40, 41, Shape::keyedRound },
    { 1072, 60, 37, Shape::plain },
    { 1070, 60, 37, Shape::plain },
    { 227, 60, 37, Shape::plain },
    { 226, 60, 37, Shape::plain },
    { 1092, 60, 37, Shape::plain },
    { 1090, 60, 37, Shape::plain },
    { 1152, 60, 37, Shape::plain },
    { 1150, 60, 37, Shape::plain },
    { 1330, 215, 22, Shape::plain },
    { 214, 215, 22, Shape::plain },
    { 1332, 215, 22, Shape::plain },
    { 169, 24, 24, Shape::keyedRound },
    { 168, 24, 24, Shape::keyedRound },
    { 1210, 24, 24, Shape::keyedRound },
    { 215, 24, 24, Shape::keyedRound },
    { 1252, 24, 24, Shape::keyedRound },
    { 1240, 16, 16, Shape::keyedRound },
    { 217, 16, 16, Shape::keyedRound },
    { 1260, 68, 22, Shape::keyedRound },
    { 206, 68, 22, Shape::keyedRound },
    { 1130, 215, 18, Shape::keyedRound },
    { 1270, 215, 18, Shape::keyedRound },
    { 213, 68, 22, Shape::keyedRound },
    { 1283, 68, 22, Shape::keyedRound },
    { 237, 24, 24, Shape::keyedRound },
    { 256, 24, 24, Shape::keyedRound },
    { 253, 24, 24, Shape::keyedRound },
    { 242, 24, 24, Shape::keyedRound },
    { 249, 24, 24, Shape::keyedRound },
    { 153, 120, 20, Shape::plain },
    { 152, 60, 16, Shape::plain },
    { 151, 60, 16, Shape::plain },
};

TEST(SkinArt, GeneratedBitmapsHaveTheirSizesAndKeys)
{
    for (const char* language : { "en", "jp" }) {
        auto module = shippedModule(language);
        ASSERT_TRUE(module);
        for (const ArtCase& c : kArt) {
            SCOPED_TRACE(std::string(language) + " bitmap " + std::to_string(c.id));
            auto path = findFileResource(module.get(), FileResourceKind::bitmap, c.id);
            // ASSERT, not EXPECT, as the path is dereferenced next; the same goes for the decoded
            // picture.
            ASSERT_TRUE(path);
            auto decoded = readBmp(*path);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width, c.width);
            EXPECT_EQ(decoded->height, c.height);
            const int w = decoded->width, h = decoded->height;
            switch (c.shape) {
            case Shape::plain:
                EXPECT_EQ(keyedPixels(*decoded), 0u);
                break;
            case Shape::keyedRound:
                // For a 24x25 picture these are (0,0), (23,0), (0,24) and (23,24), and the centre
                // tested below is (12,12). The centre check catches a picture that is nothing but
                // key colour.
                for (auto [x, y] : { std::pair { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
                    EXPECT_EQ(pixel(*decoded, x, y), kKey) << x << "," << y;
                EXPECT_NE(pixel(*decoded, w / 2, h / 2), kKey);
                break;
            case Shape::keyedCorner:
                EXPECT_EQ(pixel(*decoded, c.outerX, c.outerY), kKey);
                // Subtracting from width - 1 and height - 1 mirrors the corner: in a 12x12 picture
                // with outer corner (0,0), the opposite one is (11,11).
                EXPECT_NE(pixel(*decoded, w - 1 - c.outerX, h - 1 - c.outerY), kKey);
                // Only the outer corner is cut: the two neighbouring corners stay.
                EXPECT_NE(pixel(*decoded, w - 1 - c.outerX, c.outerY), kKey);
                EXPECT_NE(pixel(*decoded, c.outerX, h - 1 - c.outerY), kKey);
                break;
            }

            // The same id is loaded again through the bitmap API, so the size the program gets is
            // checked as well as the size in the file.
            HBITMAP bitmap = LoadBitmapW(module.get(), c.id);
            ASSERT_NE(bitmap, nullptr);
            SIZE size {};
            EXPECT_TRUE(GetBitmapSize(bitmap, &size));
            EXPECT_EQ(size.cx, c.width);
            EXPECT_EQ(size.cy, c.height);
            // Each loaded bitmap is released before the next one, since the loop loads every entry
            // for both languages.
            DeleteObject(bitmap);
        }
    }
}

TEST(SkinArt, ButtonStatesDifferFromEachOther)
{
    auto module = shippedModule("en");
    ASSERT_TRUE(module);
    // Each row holds the pictures of one button in its different states; rows are not compared
    // with one another.
    const std::vector<std::vector<UINT>> groups = {
        { 1000, 1001, 1002 },
        { 1043, 1044, 1045, 1046 },
        { 1210, 215, 1212 },
        { 1072, 1070 },
        { 1290, 209, 1293, 213 },
        { 169, 168 },
        { 1330, 214, 1332 },
    };
    for (const auto& group : groups) {
        std::vector<std::vector<uint32_t>> looks;
        for (UINT id : group) {
            auto path = findFileResource(module.get(), FileResourceKind::bitmap, id);
            ASSERT_TRUE(path) << id;
            auto decoded = readBmp(*path);
            ASSERT_TRUE(decoded) << id;
            // Each picture is compared with all earlier ones of its group, so a group of four
            // gives six comparisons and any identical pair is found.
            for (const auto& other : looks)
                EXPECT_NE(decoded->pixels, other) << "bitmap " << id << " looks like an earlier state";
            looks.push_back(decoded->pixels);
        }
    }
}

TEST(SkinArt, ImageStripsHoldTheNamedCellsOnTheKey)
{
    auto module = shippedModule("en");
    struct Strip {
        UINT id;
        int cellsUsed; // cells the trees index
    };
    for (const Strip& s : { Strip { 129, 6 }, Strip { 10100, 6 } }) {
        SCOPED_TRACE(s.id);
        auto path = findFileResource(module.get(), FileResourceKind::bitmap, s.id);
        ASSERT_TRUE(path);
        auto decoded = readBmp(*path);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->height, 16);
        EXPECT_EQ(decoded->width % 16, 0);
        // A strip may hold more cells than are used, but not fewer.
        ASSERT_GE(decoded->width / 16, s.cellsUsed);
        for (int cell = 0; cell < decoded->width / 16; ++cell) {
            // The top left pixel of a 16x16 cell must be background and its middle must be drawn.
            // For cell 2 these are (32,0) and (40,8). The loop covers spare cells too, so none may
            // be blank.
            EXPECT_EQ(pixel(*decoded, cell * 16, 0), kKey) << cell;
            EXPECT_NE(pixel(*decoded, cell * 16 + 8, 8), kKey) << cell;
        }
    }
}

// Every bitmap the shipped bundle names must be there and readable, whether
// it sits in the source folder or is drawn at build time.
TEST(SkinArt, EveryBundleBitmapResolvesAndDecodes)
{
    for (const char* language : { "en", "jp" }) {
        auto module = shippedModule(language);
        ASSERT_TRUE(module);
        // Walks from the language's own module through its fallbacks, so the bitmaps named by each
        // table in the chain are covered.
        for (auto* m = module.get(); m; m = m->fallback.get()) {
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(m->table.errors.empty()) << m->table.errors.front();
            for (const auto& [key, file] : m->table.files) {
                if (key.first != FileResourceKind::bitmap)
                    continue;
                SCOPED_TRACE(std::string(language) + " " + file);
                // The lookup starts at the first module even for an entry of a fallback, so an id
                // that the language overrides resolves as it would in use.
                auto path = findFileResource(module.get(), key.first, key.second);
                ASSERT_TRUE(path);
                EXPECT_TRUE(readBmp(*path));
            }
        }
    }
}

TEST(SkinArt, BundleLooksInTheGeneratedFolderOnlyForFilesItsFolderLacks)
{
    testsupport::ScratchFolder scratch;
    const std::filesystem::path source = scratch / "source";
    const std::filesystem::path generated = scratch / "generated";
    // Bitmap 1 has a file in both folders, 2 only in the generated one and 3 in neither. The
    // contents do not matter, because only the returned paths are compared.
    writeFile(source / "res/images.txt", "bitmap 1 \"here.bmp\"\nbitmap 2 \"drawn.bmp\"\nbitmap 3 \"nowhere.bmp\"\n");
    writeFile(source / "res_j/images.txt", "bitmap 4 \"local.bmp\"\n");
    writeFile(source / "res/here.bmp", "source");
    writeFile(generated / "res/here.bmp", "generated");
    writeFile(generated / "res/drawn.bmp", "generated");
    writeFile(generated / "res_j/local.bmp", "generated");

    struct Case {
        const char* language;
        UINT id;
        std::filesystem::path expected;
    };
    // The source folder wins when it has the file, as for id 1. Id 3 shows that a path is returned
    // even when no file exists at it: the source path is the answer when both folders lack the
    // file.
    const Case cases[] = {
        { "en", 1, source / "res/here.bmp" },
        { "en", 2, generated / "res/drawn.bmp" },
        { "en", 3, source / "res/nowhere.bmp" },
        { "jp", 2, generated / "res/drawn.bmp" }, // through the fallback
        { "jp", 4, generated / "res_j/local.bmp" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.id));
        auto module = openResourceModule(source, "res", c.language, generated);
        ASSERT_TRUE(module);
        auto path = findFileResource(module.get(), FileResourceKind::bitmap, c.id);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, c.expected);
    }
    // Without a generated folder nothing outside the module's folder is found.
    auto plain = openResourceModule(source, "res", "en");
    // The same id 2 that resolved to the generated folder above now gives the source path,
    // although no file is there.
    EXPECT_EQ(*findFileResource(plain.get(), FileResourceKind::bitmap, 2), source / "res/drawn.bmp");
}

TEST(SkinArtTool, DrawsRowsTopFirstAndKeepsDescribedColoursOffTheKey)
{
    testsupport::ScratchFolder scratch;
    // Describes a black 5x3 bitmap with one red pixel at the top left, one magenta pixel at the
    // bottom right and one keyed pixel at (2,1). The button line lists three states, and the dash
    // marks one that gets no picture.
    writeFile(scratch / "art.txt",
        "bitmap 5 a.bmp 5 3 000000\n"
        "  rect 0 0 1 1 ff0000\n"
        "  rect 4 2 1 1 ff00ff\n"
        "  key 2 1 1 1\n"
        "end\n"
        "button b 9 7 box 808080 7 - 8\n");
    ASSERT_EQ(runSkinart(scratch / "art.txt", scratch.path()), 0);
    auto a = readBmp(scratch / "a.bmp");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->width, 5);
    ASSERT_EQ(a->height, 3);
    EXPECT_EQ(pixel(*a, 0, 0), 0xFF0000u);
    // Bottom left stays background. If the rows were written upside down, the red pixel would be
    // here instead of at (0,0).
    EXPECT_EQ(pixel(*a, 0, 2), 0x000000u);
    EXPECT_NE(pixel(*a, 4, 2), kKey); // a described magenta is not the key
    EXPECT_EQ(pixel(*a, 2, 1), kKey);
    // Only the key step may produce the key colour, so exactly one pixel has it.
    EXPECT_EQ(keyedPixels(*a), 1u);
    for (const char* file : { "b-7.bmp", "b-8.bmp" }) {
        auto b = readBmp(scratch / file);
        ASSERT_TRUE(b) << file;
        EXPECT_EQ(b->width, 9);
        EXPECT_EQ(b->height, 7);
    }
    // This is the name the dash would have produced if it had been taken for an id.
    EXPECT_FALSE(std::filesystem::exists(scratch / "b--.bmp"));
}

// Some of the texts start with a well-formed bitmap and fail only later, such as the repeated id.
// As nothing may be written even then, the whole description has to be accepted before the first
// file is created.
TEST(SkinArtTool, RefusesMalformedDescriptionsAndWritesNothing)
{
    const std::pair<const char*, const char*> cases[] = {
        { "unknown statement", "sprite 1 a.bmp 2 2 000000\nend\n" },
        { "bitmap without end", "bitmap 1 a.bmp 2 2 000000\n rect 0 0 1 1 ffffff\n" },
        { "unknown step", "bitmap 1 a.bmp 2 2 000000\n blur 1\nend\n" },
        { "zero size", "bitmap 1 a.bmp 0 2 000000\nend\n" },
        { "huge size", "bitmap 1 a.bmp 100000 2 000000\nend\n" },
        { "short colour", "bitmap 1 a.bmp 2 2 00000\nend\n" },
        { "colour not hex", "bitmap 1 a.bmp 2 2 00000g\nend\n" },
        { "id too large", "bitmap 65536 a.bmp 2 2 000000\nend\n" },
        { "file in another folder", "bitmap 1 ../a.bmp 2 2 000000\nend\n" },
        { "id twice", "bitmap 1 a.bmp 2 2 000000\nend\nbitmap 1 b.bmp 2 2 000000\nend\n" },
        { "file twice", "bitmap 1 a.bmp 2 2 000000\nend\nbitmap 2 a.bmp 2 2 000000\nend\n" },
        { "button without ids", "button b 4 4 disc 000000\n" },
        { "button id not a number", "button b 4 4 disc 000000 1x\n" },
        { "button shape", "button b 4 4 star 000000 1\n" },
        { "strip without colour", "strip 1 s.bmp 3\n" },
        { "strip without cells", "strip 1 s.bmp 0 ffffff\n" },
        { "extra word", "bitmap 1 a.bmp 2 2 000000 more\nend\n" },
        { "round corners", "bitmap 1 a.bmp 2 2 000000\n round tx 1\nend\n" },
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        testsupport::ScratchFolder scratch;
        // The output goes to a folder of its own, because the description lies in the scratch
        // folder and would keep that from being empty.
        std::filesystem::create_directories(scratch / "out");
        writeFile(scratch / "art.txt", text);
        // Exactly 1 means the tool ran and refused; a tool that could not be started gives 127 and
        // a crash gives -1.
        EXPECT_EQ(runSkinart(scratch / "art.txt", scratch / "out"), 1);
        EXPECT_TRUE(std::filesystem::is_empty(scratch / "out"));
    }
}

} // namespace
