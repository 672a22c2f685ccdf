// skinart: draws the button and frame bitmaps of the resource bundle from
// their text description (data/orrinres/art.txt) into 24-bit BMP files, so the
// repository holds no binary art. Pixels outside a window's or button's shape
// are magenta (0xFF00FF), the colour key the window layer cuts away; every
// other pixel is kept off that exact colour.
//
//   skinart DESCRIPTION OUTPUT-FOLDER
//
// Description, one statement per line, "#" starts a comment line:
//   bitmap <id> <file> <width> <height> <RRGGBB>   a new bitmap filled with a colour
//     rect <x> <y> <w> <h> <RRGGBB>                a filled rectangle
//     disc <cx> <cy> <r> <RRGGBB>                  a filled circle (centre in pixels, may be .5)
//     bevel <x> <y> <w> <h> <light> <dark>         a one-pixel raised edge
//     round <corners> <r>                          key everything outside quarter circles of
//                                                  radius r at the corners named (any of t l b r:
//                                                  "tlbr" all four, "tl" top left, ...)
//     keydisc <cx> <cy> <r>                        key everything outside a circle
//     key <x> <y> <w> <h>                          key a rectangle
//   end
//   button <file-prefix> <width> <height> <disc|box> <RRGGBB> <id|->...
//     one bitmap per id, in the button states normal, hot, pressed, disabled
//     ("-" skips a state; a fifth state and later repeat the disabled look); the file of id N is
//     <file-prefix>-N.bmp. A disc button is keyed outside its circle, a box
//     button at its rounded corners.
//   gif <id> <file> <width> <height> <delay>         an animation, <delay> hundredths of a second
//     frame <RRGGBB>                               per frame: a new frame filled with a colour
//     (drawing steps of a bitmap)                  (FF00FF is transparent), then its drawing
//   end
//   cursor <id> <file> <width> <height> <hot-x> <hot-y> <RRGGBB>
//     (drawing steps of a bitmap)                  an Xcursor file; keyed pixels are transparent
//   end
//   strip <id> <file> <cells> <RRGGBB>...            an image strip of 16-pixel cells, cell i a
//                                                  disc of the i-th colour (the last repeats)
//                                                  on the key
#include "CursorArt.h"
#include "GifArt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kKey = 0xFF00FF;
constexpr int kMaxSide = 1024;
// An image strip is one row of cells: the layer strip's 75 icons are 1200 wide.
constexpr int kMaxStripCells = 128;

struct Bitmap {
    int id = 0;
    std::string file;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, top row first

    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Colours never equal the key: a described magenta is moved by one step of blue.
uint32_t opaque(uint32_t rgb)
{
    return rgb == kKey ? 0xFF00FE : rgb;
}

bool parseColor(const std::string& word, uint32_t& out)
{
    if (word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = uint32_t(std::stoul(word, nullptr, 16));
    return true;
}

uint32_t scale(uint32_t rgb, double factor)
{
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double c = double((rgb >> shift) & 0xFF) * factor;
        out |= uint32_t(std::clamp(std::lround(c), 0L, 255L)) << shift;
    }
    return opaque(out);
}

uint32_t grey(uint32_t rgb)
{
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    const uint32_t y = (r * 3 + g * 6 + b) / 10 / 2 + 64;
    return y << 16 | y << 8 | y;
}

void fillRect(Bitmap& b, int x, int y, int w, int h, uint32_t rgb)
{
    for (int j = std::max(0, y); j < std::min(b.height, y + h); ++j)
        for (int i = std::max(0, x); i < std::min(b.width, x + w); ++i)
            b.at(i, j) = rgb;
}

bool insideCircle(int i, int j, double cx, double cy, double r)
{
    const double dx = i + 0.5 - cx, dy = j + 0.5 - cy;
    return dx * dx + dy * dy <= r * r;
}

void fillDisc(Bitmap& b, double cx, double cy, double r, uint32_t rgb)
{
    for (int j = 0; j < b.height; ++j)
        for (int i = 0; i < b.width; ++i)
            if (insideCircle(i, j, cx, cy, r))
                b.at(i, j) = rgb;
}

void keyOutsideCircle(Bitmap& b, double cx, double cy, double r)
{
    for (int j = 0; j < b.height; ++j)
        for (int i = 0; i < b.width; ++i)
            if (!insideCircle(i, j, cx, cy, r))
                b.at(i, j) = kKey;
}

void bevel(Bitmap& b, int x, int y, int w, int h, uint32_t light, uint32_t dark)
{
    fillRect(b, x, y, w, 1, light);
    fillRect(b, x, y, 1, h, light);
    fillRect(b, x, y + h - 1, w, 1, dark);
    fillRect(b, x + w - 1, y, 1, h, dark);
}

// Keys the pixels of the r x r corner squares that lie outside the quarter circle.
void roundCorners(Bitmap& b, bool top, bool left, bool bottom, bool right, int r)
{
    r = std::min({ r, b.width, b.height });
    for (int j = 0; j < r; ++j) {
        for (int i = 0; i < r; ++i) {
            if (insideCircle(i, j, r, r, r))
                continue;
            if (top && left)
                b.at(i, j) = kKey;
            if (top && right)
                b.at(b.width - 1 - i, j) = kKey;
            if (bottom && left)
                b.at(i, b.height - 1 - j) = kKey;
            if (bottom && right)
                b.at(b.width - 1 - i, b.height - 1 - j) = kKey;
        }
    }
}

Bitmap newBitmap(int id, std::string file, int width, int height, uint32_t rgb)
{
    Bitmap b;
    b.id = id;
    b.file = std::move(file);
    b.width = width;
    b.height = height;
    b.pixels.assign(size_t(width) * size_t(height), rgb);
    return b;
}

// The look of one button state: 0 normal, 1 hot, 2 pressed, 3 and later disabled.
Bitmap drawButton(int id, const std::string& file, int w, int h, bool disc, uint32_t rgb, int state)
{
    const uint32_t face = state == 0 ? opaque(rgb)
        : state == 1                 ? scale(rgb, 1.25)
        : state == 2                 ? scale(rgb, 0.7)
                                     : grey(rgb);
    const uint32_t light = scale(face, 1.5), dark = scale(face, 0.5);
    Bitmap b = newBitmap(id, file, w, h, face);
    const int shift = state == 2 ? 1 : 0;
    if (disc) {
        const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) / 2.0;
        fillDisc(b, cx, cy, r, state == 2 ? dark : light);
        fillDisc(b, cx + 0.5, cy + 0.5, r - 1.0, state == 2 ? light : dark);
        fillDisc(b, cx, cy, r - 1.5, face);
        fillDisc(b, cx + shift, cy + shift, r / 3.0, scale(face, state == 2 ? 1.3 : 0.8));
        keyOutsideCircle(b, cx, cy, r);
    } else {
        if (state == 2)
            bevel(b, 0, 0, w, h, dark, light);
        else
            bevel(b, 0, 0, w, h, light, dark);
        fillRect(b, w / 4 + shift, h / 2 - 1 + shift, w / 2, 2, scale(face, 0.6));
        roundCorners(b, true, true, true, true, std::min(w, h) / 6);
    }
    return b;
}

bool writeBmp(const Bitmap& b, const std::string& folder)
{
    const size_t stride = (size_t(b.width) * 3 + 3) / 4 * 4;
    const size_t imageSize = stride * size_t(b.height);
    const size_t fileSize = 14 + 40 + imageSize;
    std::vector<uint8_t> bytes(fileSize, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, uint32_t(fileSize));
    put32(10, 14 + 40);
    put32(14, 40);
    put32(18, uint32_t(b.width));
    put32(22, uint32_t(b.height)); // bottom row first
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(imageSize));
    put32(38, 2835); // 72 dpi
    put32(42, 2835);
    for (int y = 0; y < b.height; ++y) {
        uint8_t* row = bytes.data() + 54 + size_t(b.height - 1 - y) * stride;
        for (int x = 0; x < b.width; ++x) {
            const uint32_t rgb = b.pixels[size_t(y) * size_t(b.width) + size_t(x)];
            row[x * 3] = uint8_t(rgb);
            row[x * 3 + 1] = uint8_t(rgb >> 8);
            row[x * 3 + 2] = uint8_t(rgb >> 16);
        }
    }
    const std::string path = folder + "/" + b.file;
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "skinart: cannot write %s\n", path.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool plainFileName(const std::string& name)
{
    return !name.empty() && name.size() <= 200 && name != "." && name != ".."
        && name.find_first_of("/\\") == std::string::npos;
}

bool validSize(int w, int h)
{
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide;
}

class Reader {
public:
    explicit Reader(std::istream& in)
        : in_(in)
    {
    }

    bool run(std::vector<Bitmap>& out)
    {
        std::string keyword;
        std::istringstream words;
        while (next(words, keyword)) {
            if (keyword == "bitmap") {
                if (!bitmap(words, out))
                    return false;
            } else if (keyword == "button") {
                if (!button(words, out))
                    return false;
            } else if (keyword == "gif") {
                if (!animation(words))
                    return false;
            } else if (keyword == "cursor") {
                if (!cursor(words))
                    return false;
            } else if (keyword == "strip") {
                if (!strip(words, out))
                    return false;
            } else {
                return fail("unknown statement " + keyword);
            }
        }
        return true;
    }

    const std::vector<Animation>& animations() const { return animations_; }
    const std::vector<CursorArt>& cursors() const { return cursors_; }

private:
    bool next(std::istringstream& words, std::string& keyword)
    {
        std::string line;
        while (std::getline(in_, line)) {
            ++line_;
            words.clear();
            words.str(line);
            if (words >> keyword && keyword[0] != '#')
                return true;
        }
        return false;
    }

    bool fail(const std::string& what)
    {
        std::fprintf(stderr, "skinart: line %d: %s\n", line_, what.c_str());
        return false;
    }

    bool claim(int id, const std::string& file)
    {
        if (id < 0 || id > 0xFFFF || !plainFileName(file))
            return fail("bad id or file name");
        if (!ids_.insert(id).second || !files_.insert(file).second)
            return fail("id or file described twice");
        return true;
    }

    static bool ended(std::istringstream& words)
    {
        std::string extra;
        return !(words >> extra);
    }

    bool bitmap(std::istringstream& words, std::vector<Bitmap>& out)
    {
        int id = 0, w = 0, h = 0;
        std::string file, color;
        uint32_t rgb = 0;
        if (!(words >> id >> file >> w >> h >> color) || !ended(words) || !validSize(w, h) || !parseColor(color, rgb))
            return fail("expected bitmap <id> <file> <width> <height> <RRGGBB>");
        if (!claim(id, file))
            return false;
        Bitmap b = newBitmap(id, file, w, h, opaque(rgb));
        std::string keyword;
        std::istringstream step;
        while (next(step, keyword)) {
            if (keyword == "end") {
                out.push_back(std::move(b));
                return true;
            }
            if (!drawStep(keyword, step, b))
                return false;
        }
        return fail("bitmap without end");
    }

    bool cursor(std::istringstream& words)
    {
        CursorArt c;
        std::string color;
        uint32_t rgb = 0;
        if (!(words >> c.id >> c.file >> c.width >> c.height >> c.hotX >> c.hotY >> color) || !ended(words)
            || !validSize(c.width, c.height) || c.width > 256 || c.height > 256 || c.hotX < 0 || c.hotY < 0
            || c.hotX >= c.width || c.hotY >= c.height || !parseColor(color, rgb))
            return fail("expected cursor <id> <file> <width> <height> <hot-x> <hot-y> <RRGGBB>");
        if (!claim(c.id, c.file))
            return false;
        Bitmap b = newBitmap(c.id, c.file, c.width, c.height, rgb == kKey ? kKey : opaque(rgb));
        std::string keyword;
        std::istringstream step;
        while (next(step, keyword)) {
            if (keyword == "end") {
                c.pixels = std::move(b.pixels);
                cursors_.push_back(std::move(c));
                return true;
            }
            if (!drawStep(keyword, step, b))
                return false;
        }
        return fail("cursor without end");
    }

    bool animation(std::istringstream& words)
    {
        Animation a;
        if (!(words >> a.id >> a.file >> a.width >> a.height >> a.delay) || !ended(words)
            || !validSize(a.width, a.height) || a.delay < 0 || a.delay > 0xFFFF)
            return fail("expected gif <id> <file> <width> <height> <delay>");
        if (!claim(a.id, a.file))
            return false;
        Bitmap canvas;
        bool drawing = false;
        std::string keyword, color;
        std::istringstream step;
        while (next(step, keyword)) {
            if (keyword == "end" || keyword == "frame") {
                if (drawing)
                    a.frames.push_back(canvas.pixels);
                if (keyword == "end") {
                    if (a.frames.empty())
                        return fail("a gif needs a frame");
                    animations_.push_back(std::move(a));
                    return true;
                }
                uint32_t rgb = 0;
                if (!(step >> color) || !ended(step) || !parseColor(color, rgb))
                    return fail("expected frame <RRGGBB>");
                canvas = newBitmap(a.id, a.file, a.width, a.height, rgb);
                drawing = true;
            } else if (!drawing) {
                return fail("drawing before the first frame");
            } else if (!drawStep(keyword, step, canvas)) {
                return false;
            }
        }
        return fail("gif without end");
    }

    bool drawStep(const std::string& keyword, std::istringstream& w, Bitmap& b)
    {
        int x = 0, y = 0, cx = 0, cy = 0;
        double px = 0, py = 0, r = 0;
        std::string c1, c2;
        uint32_t rgb1 = 0, rgb2 = 0;
        if (keyword == "rect") {
            if (!(w >> x >> y >> cx >> cy >> c1) || !ended(w) || !parseColor(c1, rgb1))
                return fail("expected rect <x> <y> <w> <h> <RRGGBB>");
            fillRect(b, x, y, cx, cy, opaque(rgb1));
        } else if (keyword == "disc") {
            if (!(w >> px >> py >> r >> c1) || !ended(w) || !parseColor(c1, rgb1))
                return fail("expected disc <cx> <cy> <r> <RRGGBB>");
            fillDisc(b, px, py, r, opaque(rgb1));
        } else if (keyword == "bevel") {
            if (!(w >> x >> y >> cx >> cy >> c1 >> c2) || !ended(w) || !parseColor(c1, rgb1) || !parseColor(c2, rgb2))
                return fail("expected bevel <x> <y> <w> <h> <light> <dark>");
            bevel(b, x, y, cx, cy, opaque(rgb1), opaque(rgb2));
        } else if (keyword == "round") {
            int radius = 0;
            if (!(w >> c1 >> radius) || !ended(w) || radius <= 0 || c1.find_first_not_of("tlbr") != std::string::npos)
                return fail("expected round <corners of t l b r> <radius>");
            const bool t = c1.find('t') != std::string::npos, l = c1.find('l') != std::string::npos;
            const bool bo = c1.find('b') != std::string::npos, ri = c1.find('r') != std::string::npos;
            roundCorners(b, t, l, bo, ri, radius);
        } else if (keyword == "keydisc") {
            if (!(w >> px >> py >> r) || !ended(w))
                return fail("expected keydisc <cx> <cy> <r>");
            keyOutsideCircle(b, px, py, r);
        } else if (keyword == "key") {
            if (!(w >> x >> y >> cx >> cy) || !ended(w))
                return fail("expected key <x> <y> <w> <h>");
            fillRect(b, x, y, cx, cy, kKey);
        } else {
            return fail("unknown drawing step " + keyword);
        }
        return true;
    }

    bool button(std::istringstream& words, std::vector<Bitmap>& out)
    {
        std::string prefix, shape, color;
        int w = 0, h = 0;
        uint32_t rgb = 0;
        if (!(words >> prefix >> w >> h >> shape >> color) || !validSize(w, h) || (shape != "disc" && shape != "box")
            || !parseColor(color, rgb))
            return fail("expected button <file-prefix> <width> <height> <disc|box> <RRGGBB> <id>...");
        int state = 0, drawn = 0;
        std::string word;
        for (; words >> word; ++state) {
            if (word == "-")
                continue;
            int id = -1;
            try {
                size_t used = 0;
                id = std::stoi(word, &used);
                if (used != word.size())
                    id = -1;
            } catch (const std::exception&) {
                id = -1;
            }
            const std::string file = prefix + "-" + word + ".bmp";
            if (!claim(id, file))
                return false;
            out.push_back(drawButton(id, file, w, h, shape == "disc", rgb, state));
            ++drawn;
        }
        if (drawn == 0)
            return fail("expected button ids");
        return true;
    }

    bool strip(std::istringstream& words, std::vector<Bitmap>& out)
    {
        constexpr int kCell = 16;
        int id = 0, cells = 0;
        std::string file, color;
        std::vector<uint32_t> colors;
        if (!(words >> id >> file >> cells) || cells <= 0 || cells > kMaxStripCells)
            return fail("expected strip <id> <file> <cells> <RRGGBB>...");
        while (words >> color) {
            uint32_t rgb = 0;
            if (!parseColor(color, rgb))
                return fail("bad strip colour " + color);
            colors.push_back(opaque(rgb));
        }
        if (colors.empty())
            return fail("a strip needs a colour");
        if (!claim(id, file))
            return false;
        Bitmap b = newBitmap(id, file, cells * kCell, kCell, kKey);
        for (int i = 0; i < cells; ++i) {
            const uint32_t rgb = colors[std::min(size_t(i), colors.size() - 1)];
            fillDisc(b, i * kCell + kCell / 2.0, kCell / 2.0, kCell / 2.0 - 2, rgb);
        }
        out.push_back(std::move(b));
        return true;
    }

    std::istream& in_;
    int line_ = 0;
    std::set<int> ids_;
    std::set<std::string> files_;
    std::vector<Animation> animations_;
    std::vector<CursorArt> cursors_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: skinart DESCRIPTION OUTPUT-FOLDER\n");
        return 2;
    }
    std::ifstream description(argv[1]);
    if (!description) {
        std::fprintf(stderr, "skinart: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Bitmap> bitmaps;
    Reader reader(description);
    if (!reader.run(bitmaps))
        return 1;
    for (const Animation& a : reader.animations()) {
        if (!writeGif(a, argv[2]))
            return 1;
    }
    for (const CursorArt& c : reader.cursors()) {
        if (!writeCursor(c, argv[2]))
            return 1;
    }
    for (const Bitmap& b : bitmaps) {
        if (!writeBmp(b, argv[2]))
            return 1;
    }
    return 0;
}
