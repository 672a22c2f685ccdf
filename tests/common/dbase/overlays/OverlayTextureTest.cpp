// Overlays as the terrain draws them: pictures of every path padded to powers
// of two with transparent edges, refusals by extension, size and content, the
// texture and what destroying the overlay leaves in the context, the list,
// the texture matrix and the flight to an overlay.
#include "OverlayFixture.h"
#include "common/dbase/ImageDecoding.h"
#include "common/dbase/OverlayImage.h"
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igImageFormat.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testpictures;

using OverlayTextureTest = OverlayFixture;

const Rgba kRed { 255, 0, 0, 255 };

// Each picture is loaded from a file and compared texel by texel: padding, then colour, then
// alpha. The expected colours come from the painter that made the file.
TEST_F(OverlayTextureTest, PicturesArePaddedToPowersOfTwoWithTransparentEdges)
{
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t width, height, textureWidth, textureHeight;
        int32_t format;
    };
    // Column x, row y from the top: red rises to the right, green downwards.
    const Painter ramp = [](uint32_t x, uint32_t y) { return Rgba { uint8_t(x), uint8_t(y), 200, 255 }; };
    // Sides grow to the next power of two, 300 to 512 and 200 to 256, while 64 and 1 stay as they
    // are. Grey pictures become two bytes a texel, coloured ones four. The 1 x 1 picture is all
    // edge, so its one texel must be transparent.
    const Case cases[] = {
        { "rgb.png", pngBytes(300, 200, 3, ramp), 300, 200, 512, 256, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { "grey.png", pngBytes(5, 3, 1, ramp), 5, 3, 8, 4, IG_GFX_TEXTURE_FORMAT_LA_88_16 },
        { "rgba.png", pngBytes(64, 64, 4, ramp), 64, 64, 64, 64, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { "ga.png", pngBytes(7, 9, 2, ramp), 7, 9, 8, 16, IG_GFX_TEXTURE_FORMAT_LA_88_16 },
        { "photo.bmp", bmpBytes(33, 17, ramp), 33, 17, 64, 32, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { "one.png", pngBytes(1, 1, 3, ramp), 1, 1, 1, 1, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mwOverlayTexture overlay;
        // Bounds ten degrees wide keep the side columns among the transparent edges. Bounds that
        // close around the globe would give those columns their alpha back.
        overlay.setBounds(10, 0, 10, 0);
        ASSERT_EQ(overlay.load(file(c.name, c.bytes), context), kStatusSuccess);
        EXPECT_TRUE(overlay.loaded);
        EXPECT_EQ(overlay.imagePath, folder / c.name);
        // imageWidth() and imageHeight() give the picture's own size, whereas _px and _py below
        // give the padded one.
        EXPECT_EQ(overlay.imageWidth(), c.width);
        EXPECT_EQ(overlay.imageHeight(), c.height);
        ASSERT_NE(overlay.image(), nullptr);
        EXPECT_EQ(overlay.image()->_px, c.textureWidth);
        EXPECT_EQ(overlay.image()->_py, c.textureHeight);
        EXPECT_EQ(overlay.image()->_pfmt, c.format);
        // The ratio is padded size over picture size, 512 / 300 for the first case, so it is never
        // below 1.
        EXPECT_EQ(overlay.widthRatio(), double(c.textureWidth) / c.width);
        EXPECT_EQ(overlay.heightRatio(), double(c.textureHeight) / c.height);
        const bool rgba = c.format == IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
        // Alpha is the last byte of a texel: offset 3 in RGBA, offset 1 in luminance and alpha.
        const uint32_t alpha = rgba ? 3 : 1;
        for (uint32_t y = 0; y < c.textureHeight; ++y)
            for (uint32_t x = 0; x < c.textureWidth; ++x) {
                const uint8_t* t = texel(overlay, x, y);
                const bool inside = x < c.width && y < c.height;
                // The edge is the rim of the picture, not of the texture: columns 0 and 299 and
                // rows 0 and 199 in a picture of 300 x 200.
                const bool edge = x == 0 || y == 0 || x + 1 == c.width || y + 1 == c.height;
                if (!inside) {
                    // The bytes are added as int, so the sum cannot wrap and is zero only if both
                    // are.
                    ASSERT_EQ(t[0] + t[alpha], 0) << "padding at " << x << "," << y;
                    continue;
                }
                // Texture row 0 is the picture's bottom row.
                const Rgba expected = ramp(x, c.height - 1 - y);
                // The first byte is red in one format and grey in the other. The ramp's red wraps
                // at 256, so column 299 holds 43, in the file as in the expected value.
                ASSERT_EQ(t[0], expected.r) << x << "," << y;
                if (rgba) {
                    ASSERT_EQ(t[1], expected.g) << x << "," << y;
                    ASSERT_EQ(t[2], expected.b) << x << "," << y;
                }
                // The prefix "rgba" does not match "rgb.png", which has no alpha of its own. This
                // painter's alpha is 255, so inside the rim both branches expect an opaque texel.
                const bool hasAlpha = std::string(c.name).rfind("rgba", 0) == 0 || std::string(c.name) == "ga.png";
                ASSERT_EQ(t[alpha], edge ? 0 : hasAlpha ? expected.a : 255) << x << "," << y;
            }
    }
}

// The names differ in case and spelling, and one file has an Exif header instead of JFIF; all must
// reach the JPEG decoder and give the same texels.
TEST_F(OverlayTextureTest, JpegsOfEveryFlavourLoadByExtension)
{
    // The steps of 8 and 16 keep the largest values at 20 * 8 = 160 and 10 * 16 = 160, so the ramp
    // never wraps. A jump from 255 to 0 would blur under JPEG compression and break the tolerance
    // below.
    const Painter ramp = [](uint32_t x, uint32_t y) { return Rgba { uint8_t(x * 8), uint8_t(y * 16), 128, 255 }; };
    constexpr uint32_t kWidth = 21, kHeight = 11; // padded to 32 x 16
    struct Case {
        const char* name;
        bool exif;
    };
    for (const Case& c : { Case { "photo.jpg", false }, Case { "PHOTO.JPEG", false }, Case { "camera.JpG", true } }) {
        SCOPED_TRACE(c.name);
        const std::string bytes = jpegBytes(kWidth, kHeight, ramp, c.exif, 100);
        // The header's name stands at byte 6, after two markers and a length of two bytes each.
        // This makes sure that the helper wrote the flavour the case is about.
        ASSERT_EQ(bytes.compare(6, 4, c.exif ? "Exif" : "JFIF"), 0);
        mwOverlayTexture overlay;
        overlay.setBounds(10, 0, 10, 0); // not around the globe: the side columns stay transparent
        ASSERT_EQ(overlay.load(file(c.name, bytes), context), kStatusSuccess);
        EXPECT_EQ(overlay.image()->_px, 32u);
        EXPECT_EQ(overlay.image()->_py, 16u);
        EXPECT_EQ(overlay.image()->_pfmt, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const uint8_t* t = texel(overlay, x, y);
                if (x >= kWidth || y >= kHeight) {
                    ASSERT_EQ(t[0] | t[1] | t[2] | t[3], 0) << "padding at " << x << "," << y;
                    continue;
                }
                // Texture row 0 is the picture's bottom row.
                const Rgba expected = ramp(x, kHeight - 1 - y);
                // JPEG is lossy, so colours may be off by 12. Alpha is not stored in the file and
                // is compared exactly.
                ASSERT_NEAR(t[0], expected.r, 12) << x << "," << y;
                ASSERT_NEAR(t[1], expected.g, 12) << x << "," << y;
                ASSERT_NEAR(t[2], expected.b, 12) << x << "," << y;
                const bool edge = x == 0 || y == 0 || x + 1 == kWidth || y + 1 == kHeight;
                ASSERT_EQ(t[3], edge ? 0 : 255) << x << "," << y;
            }
        // The side columns were opaque before their alpha was cleared.
        OverlayPicture picture;
        ASSERT_EQ(decodeOverlayPicture(OverlayPictureKind::jpeg, reinterpret_cast<const uint8_t*>(bytes.data()),
                      bytes.size(), 1u << 15, picture),
            kStatusSuccess);
        EXPECT_EQ(picture.width, kWidth);
        EXPECT_EQ(picture.height, kHeight);
        // There is one value for each row of the picture and none for the padding: 11 entries, not
        // 16.
        EXPECT_EQ(picture.westAlpha, std::vector<uint8_t>(kHeight, 255));
        EXPECT_EQ(picture.eastAlpha, std::vector<uint8_t>(kHeight, 255));
        // The decoder leaves a reference to the image with its caller, who has to release it.
        picture.image->release();
    }
}

// One overlay goes through all the refusals in turn, so each failed load must leave it fit for the
// next. Image and path are both checked, because a load that changed just one of them would leave
// the two out of step.
TEST_F(OverlayTextureTest, RefusalsKeepThePictureTheOverlayHad)
{
    const std::string png = pngBytes(300, 200, 3, plain(kRed));
    struct Case {
        const char* name;
        std::string bytes;
        Status status;
    };
    // The .tga holds a valid PNG, so its extension alone gets it refused. The others fail later,
    // at opening, at the size or in a decoder, and each keeps the status of the step that stopped
    // it.
    const Case cases[] = {
        { "map.tga", png, kOverlayTgaRefused },
        { "map.tif", "II*\0 not a picture at all", kOverlayEmptyFile }, // the kit's readers refuse it
        { "fake.png", "\x89PNG\r\n\x1a\n broken", appError(0x09) }, // the decoder's status
        { "fake.jpg", std::string("\xFF\xD8\xFF\xE0 broken", 12), kErrInvalidArgument },
        { "cut.jpg", jpegBytes(300, 200, plain(kRed)).substr(0, 60), kErrInvalidArgument },
        { "empty.jpg", "", kOverlayEmptyFile }, { "huge.bmp", "BM", kOverlayNoMemory }, // grown past the cap below
        { "folder.png", "", kOverlayCannotOpen }, // made a folder below
    };
    mwOverlayTexture overlay;
    ASSERT_EQ(overlay.load(file("kept.png", pngBytes(4, 4, 3, plain(kRed))), context), kStatusSuccess);
    // This pointer takes no reference of its own. It is compared, never followed.
    igImage* const kept = overlay.image();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = file(c.name, c.bytes);
        if (std::string(c.name) == "huge.bmp") {
            // One byte above the cap is the smallest size that must be refused.
            ASSERT_EQ(truncate(path.c_str(), off_t(kMaxOverlayFileBytes) + 1), 0); // sparse: costs nothing
        }
        // file() has already made an ordinary file of this name, which must go before a folder can
        // take its place.
        if (std::string(c.name) == "folder.png") {
            fs::remove(path);
            fs::create_directory(path);
        }
        EXPECT_EQ(overlay.load(path, context), c.status);
        EXPECT_EQ(overlay.image(), kept);
        EXPECT_EQ(overlay.imagePath, folder / "kept.png");
    }
    EXPECT_EQ(overlay.load(folder / "missing.png", context), kOverlayCannotOpen);

    // No larger than the context's largest texture: 300 pads to 512.
    for (const auto& [name, bytes] :
        { std::pair { "wide.png", png }, { "wide.jpg", jpegBytes(300, 200, plain(kRed)) } }) {
        SCOPED_TRACE(name);
        // The limit applies to the padded size: 300 alone would exceed 256 too, but it is 512 that
        // must fit. The changed value counts for a context that already exists.
        gl->setValue(GL_MAX_TEXTURE_SIZE, { 256 });
        EXPECT_EQ(overlay.load(file(name, bytes), context), kOverlayNoTexture);
        EXPECT_EQ(overlay.image(), kept);
    }
    // A limit of exactly 512 is enough, and the file refused a moment ago now loads into the same
    // overlay.
    gl->setValue(GL_MAX_TEXTURE_SIZE, { 512 });
    EXPECT_EQ(overlay.load(file("wide.png", png), context), kStatusSuccess);
}

TEST_F(OverlayTextureTest, OtherExtensionsGoThroughTheKitsReaders)
{
    const Painter blue = plain({ 0, 0, 255, 255 });
    mwOverlayTexture overlay;
    overlay.setBounds(10, 0, 10, 0);
    ASSERT_EQ(overlay.load(file("scan.tif", tiffBytes(6, 3, blue)), context), kStatusSuccess);
    EXPECT_EQ(overlay.image()->_px, 8u);
    EXPECT_EQ(overlay.image()->_py, 4u);
    EXPECT_EQ(overlay.widthRatio(), 8.0 / 6.0);
    // Of the three rows only row 1 is off the rim, and column 2 lies well inside the six, so this
    // texel must be blue and opaque.
    const uint8_t* inside = texel(overlay, 2, 1);
    EXPECT_EQ(inside[2], 255);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(texel(overlay, 0, 1)[3], 0) << "edge";
    // The picture's columns are 0 to 5, so column 6 is the first of the padding.
    EXPECT_EQ(texel(overlay, 6, 1)[3], 0) << "padding";
}

// Transparent side columns would show as a line where east and west meet. They get the picture's
// alpha back while the bounds span the full circle, and lose it again when the bounds change.
TEST_F(OverlayTextureTest, AnOverlayAroundTheGlobeHasNoSeamAtTheDateLine)
{
    // Alpha 200 inside: the sides take back what the picture had.
    mwOverlayTexture overlay;
    ASSERT_EQ(overlay.load(file("a.png", pngBytes(30, 20, 4, plain({ 255, 0, 0, 200 }))), context), kStatusSuccess);
    auto sideAlpha = [&](uint32_t x, uint32_t y) { return texel(overlay, x, y)[3]; };
    struct Case {
        double east, west;
        bool joined;
    };
    // East less west decides: 180 + 180 and 200 + 160 make 360 and join, 170 + 170 = 340 does not.
    // Joined and open cases alternate, so the same overlay has to switch in both directions.
    for (const Case& c :
        { Case { 180, -180, true }, Case { 170, -170, false }, Case { 200, -160, true }, Case { 10, -10, false } }) {
        SCOPED_TRACE(c.east);
        ASSERT_TRUE(overlay.setBounds(90, -90, c.east, c.west));
        // Rows 0 and 19 are left out because the top and bottom edges stay transparent even when
        // the sides join.
        for (uint32_t y = 1; y + 1 < 20; ++y) {
            ASSERT_EQ(sideAlpha(0, y), c.joined ? 200 : 0) << y;
            ASSERT_EQ(sideAlpha(29, y), c.joined ? 200 : 0) << y;
        }
        // Column 29 is the picture's last; the texture goes on to 31. The sum is zero only if all
        // four alphas are.
        EXPECT_EQ(sideAlpha(0, 0) + sideAlpha(29, 19) + sideAlpha(15, 0) + sideAlpha(15, 19), 0) << "poles";
        EXPECT_EQ(sideAlpha(15, 10), 200);
        // What the texture holds follows at the next bind.
        gl->clearCalls();
        // Each round changes the side columns, so the bind must upload the texels once more.
        // Without that upload, the context would go on drawing the old edges.
        ASSERT_TRUE(overlay.bindTexture(context));
        EXPECT_EQ(gl->callTexts(GlEntry::TexImage2D).size(), 1u);
    }
}

TEST_F(OverlayTextureTest, DestroyingTheOverlayEmptiesItsPlaceInTheContext)
{
    // The overlay is made on the heap so that the test can choose when it is destroyed and look at
    // the context afterwards.
    auto* overlay = new mwOverlayTexture;
    ASSERT_EQ(overlay->load(file("a.png", pngBytes(30, 20, 3, plain(kRed))), context), kStatusSuccess);
    const int texture = overlay->texture();
    ASSERT_GE(texture, 0);
    EXPECT_TRUE(overlay->bindTexture(context)); // uploaded
    igImage* image = overlay->image();
    // This extra reference keeps the image alive past the overlay, so that its count can be read
    // after the delete.
    igAddRef(image);
    EXPECT_EQ(context->getTextureImage(texture), image);
    delete overlay;
    // The context must let go of the image as well. If it kept its reference, the count below
    // would be 2.
    EXPECT_EQ(context->getTextureImage(texture), nullptr);
    int width, height, format, source, mode;
    EXPECT_FALSE(context->getTextureInfo(texture, &width, &height, &format, &source, &mode));
    EXPECT_EQ(image->getRefCount(), 1u) << "only the test's reference is left";
    EXPECT_TRUE(image->_localImage) << "the image owns its texels";
    image->release();
    EXPECT_FALSE(gl->callTexts(GlEntry::DeleteTextures).empty());
}

TEST_F(OverlayTextureTest, AnisotropicTextureKeepsToItsOneLevel)
{
    // The services are shared by the whole program. TearDown puts empty ones back, so this setting
    // does not reach the next case.
    LabelServices services;
    services.anisotropyUsable = [] { return true; };
    services.driverMaxAnisotropy = [] { return 16.0f; };
    setLabelServices(services);
    mwOverlayTexture overlay;
    // Clearing the record first leaves just the calls made by this load.
    gl->clearCalls();
    ASSERT_EQ(overlay.load(file("a.png", pngBytes(30, 20, 3, plain(kRed))), context), kStatusSuccess);
    bool levelLimited = false, mipmapped = false;
    for (const std::string& call : gl->callTexts()) {
        levelLimited |= call.find("GL_TEXTURE_MAX_LEVEL, 0") != std::string::npos;
        mipmapped |= call.find("GL_LINEAR_MIPMAP_LINEAR") != std::string::npos;
    }
    // The mipmap filter has to be in use, or the level limit would prove nothing. OpenGL's default
    // for GL_TEXTURE_MAX_LEVEL is 1000, which would call for a full chain of levels.
    EXPECT_TRUE(mipmapped);
    EXPECT_TRUE(levelLimited) << "a mipmap filter on one level leaves the texture incomplete";
}

TEST_F(OverlayTextureTest, TheListHoldsItsCapacityInDrawingOrder)
{
    mwOverlayTexture* first = nullptr;
    mwOverlayTexture* second = nullptr;
    // The fixture made the list with room for one, so the second call must fail and leave its
    // pointer null.
    ASSERT_EQ(addOverlay(&first), kStatusSuccess);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(addOverlay(&second), kOverlayListFull);
    EXPECT_EQ(second, nullptr);
    // While a list exists, a new capacity is ignored. It takes a freeOverlayList() first, as
    // below.
    initOverlayList(5); // once only
    EXPECT_EQ(addOverlay(&second), kOverlayListFull);

    freeOverlayList();
    EXPECT_TRUE(overlayTextures().empty());
    EXPECT_EQ(addOverlay(&second), kOverlayListFull) << "no list";
    initOverlayList(3);
    mwOverlayTexture *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(addOverlay(&a), kStatusSuccess);
    ASSERT_EQ(addOverlay(&b), kStatusSuccess);
    ASSERT_EQ(addOverlay(&c), kStatusSuccess);
    EXPECT_EQ(overlayTextures(), (std::vector { a, b, c }));
    moveOverlayBefore(c, a);
    EXPECT_EQ(overlayTextures(), (std::vector { c, a, b }));
    mwOverlayTexture stranger;
    // A target that is not in the list means the end: from c, a, b the overlay a moves behind b.
    moveOverlayBefore(a, &stranger); // to the end
    EXPECT_EQ(overlayTextures(), (std::vector { c, b, a }));
    // An unlisted overlay, an overlay moved before itself and a null pointer each leave the order
    // unchanged.
    moveOverlayBefore(&stranger, a);
    moveOverlayBefore(a, a);
    moveOverlayBefore(nullptr, a);
    EXPECT_EQ(overlayTextures(), (std::vector { c, b, a }));
    // removeOverlay() clears the pointer it is given, so it gets a copy here.
    mwOverlayTexture* removed = b;
    EXPECT_EQ(removeOverlay(&removed), kStatusSuccess);
    EXPECT_EQ(removed, nullptr);
    EXPECT_EQ(overlayTextures(), (std::vector { c, a }));
    // The stranger is a local variable, so deleting it would be an error. The caller's pointer is
    // cleared all the same.
    mwOverlayTexture* outside = &stranger;
    removeOverlay(&outside); // not listed: left alone
    EXPECT_EQ(outside, nullptr);
    EXPECT_EQ(overlayTextures(), (std::vector { c, a }));
}

// The matrix takes the terrain's coordinates of a place to the picture's part of the padded
// texture. Checking two opposite corners and the middle fixes both scale and offset.
TEST_F(OverlayTextureTest, TextureMatrixMapsTheBoundsOntoThePicture)
{
    mwOverlayTexture overlay;
    ASSERT_EQ(overlay.load(file("a.png", pngBytes(300, 200, 3, plain(kRed))), context), kStatusSuccess);
    struct Case {
        double north, south, east, west;
    };
    // The last case crosses the date line, with east at 200 rather than -160, so that east stays
    // greater than west.
    for (const Case& c : { Case { 40, 10, 30, -20 }, Case { 90, -90, 180, -180 }, Case { -30, -31, 200, 170 } }) {
        SCOPED_TRACE(c.east);
        ASSERT_TRUE(overlay.setBounds(c.north, c.south, c.east, c.west));
        double matrix[16];
        // The numbers give the globe's extent and start in the terrain's coordinates. By the
        // formula in map below, longitudes run from 0 to 1, and latitudes from 0.25 to 0.75, which
        // is 0.5 high.
        overlay.getTextureMatrix(1, 0.5, 0, 0.25, matrix);
        igMatrix44f single;
        overlay.getTextureMatrix(1.0f, 0.5f, 0.0f, 0.25f, single);
        // The terrain's coordinates of a place, through the matrix (row vector).
        auto map = [&](double longitude, double latitude, double& s, double& t) {
            const double u = longitude / 360 + 0.5, v = latitude / 360 + 0.5;
            // With row vectors the offset stands in elements 12 and 13. For west -20 and east 30,
            // u runs from 0.4444 to 0.5833, so matrix[0] is 0.5859 / 0.1389 = 4.21875 and
            // matrix[12] is -1.875.
            s = u * matrix[0] + v * matrix[4] + matrix[12];
            t = u * matrix[1] + v * matrix[5] + matrix[13];
            // The float version must agree with the double one, within what single precision
            // allows.
            EXPECT_NEAR(u * single[0] + v * single[4] + single[12], s, 1e-4);
        };
        double s, t;
        map(c.west, c.south, s, t);
        EXPECT_NEAR(s, 0, 1e-9);
        EXPECT_NEAR(t, 0, 1e-9);
        map(c.east, c.north, s, t); // the picture's far corner, inside the padded texture
        EXPECT_NEAR(s, 300.0 / 512, 1e-9);
        EXPECT_NEAR(t, 200.0 / 256, 1e-9);
        map((c.west + c.east) / 2, (c.south + c.north) / 2, s, t);
        EXPECT_NEAR(s, 150.0 / 512, 1e-9);
        EXPECT_NEAR(t, 100.0 / 256, 1e-9);
    }
    // Bounds that would divide by zero are refused and change nothing.
    const double nan = std::nan("");
    // NaN needs a test of its own, since every ordering comparison with it is false and a mere
    // check for north <= south would let it through.
    for (const Case& c : { Case { 10, 10, 5, 0 }, Case { 10, 0, 0, 5 }, Case { nan, 0, 5, 0 },
             Case { 10, 0, INFINITY, 0 }, Case { 10, 0, 1e300, 0 } }) {
        EXPECT_FALSE(overlay.setBounds(c.north, c.south, c.east, c.west));
        // The bounds of the last accepted case, -30 and 200, must still be there after each
        // refusal.
        EXPECT_EQ(overlay.northDegrees, -30.0);
        EXPECT_EQ(overlay.eastDegrees, 200.0);
    }
}

TEST_F(OverlayTextureTest, TheBareLoadPairsTheDescriptorWithThePictureBesideIt)
{
    // The name has a blank and letters beyond ASCII, which the search for the picture has to match
    // unchanged.
    const fs::path descriptor = file("Zürich 東京.mwa", "<North> 50 <South> 40 <East> 10 <West> 5 <Transparency> 0.5");
    // Only a file of the same name with another extension is the picture.
    file("Zürich 東京x.png", pngBytes(4, 4, 3, plain(kRed)));
    // Without its last extension this name still ends in ".mwa", so it does not match the
    // descriptor's. The folder below does match, but a folder is no picture.
    file("Zürich 東京.mwa.bak", "not a picture");
    fs::create_directory(folder / "Zürich 東京.d");
    EXPECT_EQ(loadOverlayPair(descriptor, context), kOverlayCannotOpen);
    EXPECT_TRUE(overlayTextures().empty());

    file("Zürich 東京.JPG", jpegBytes(8, 4, plain(kRed)));
    // A successful load puts the new overlay in the list, with the descriptor's bounds and
    // transparency and the picture's texture.
    ASSERT_EQ(loadOverlayPair(descriptor, context), kStatusSuccess);
    ASSERT_EQ(overlayTextures().size(), 1u);
    const mwOverlayTexture& overlay = *overlayTextures()[0];
    EXPECT_EQ(overlay.imagePath, folder / "Zürich 東京.JPG");
    EXPECT_EQ(overlay.descriptorPath, descriptor);
    EXPECT_EQ(overlay.image()->_px, 8u);
    EXPECT_EQ(overlay.northDegrees, 50.0);
    EXPECT_EQ(overlay.westDegrees, 5.0);
    EXPECT_EQ(overlay.getTransparency(), 0.5f);
    EXPECT_GE(overlay.texture(), 0);

    // The list holds one: a second load adds nothing.
    EXPECT_EQ(loadOverlayPair(descriptor, context), kOverlayListFull);
    EXPECT_EQ(overlayTextures().size(), 1u);
    // A picture that cannot be read leaves no overlay behind.
    mwOverlayTexture* first = overlayTextures()[0];
    // The list has room for one, so without this removal the next load would end in
    // kOverlayListFull and never reach the broken picture.
    removeOverlay(&first);
    const fs::path broken = file("broken.mwa", "<North> 50");
    file("broken.png", "\x89PNG\r\n\x1a\n broken");
    // This descriptor lacks three bounds as well, but the status returned is that of the picture.
    EXPECT_EQ(loadOverlayPair(broken, context), appError(0x09));
    EXPECT_TRUE(overlayTextures().empty());
}

TEST_F(OverlayTextureTest, FlightShowsTheWholeOverlay)
{
    mwOverlayTexture overlay;
    // The centre is the mean of the bounds: longitude (170 - 170) / 2 = 0 and latitude (20 - 10) /
    // 2 = 5.
    ASSERT_TRUE(overlay.setBounds(20, -10, 170, -170));
    const mwOverlayTexture::Flight flight = overlay.flightTarget();
    EXPECT_EQ(flight.longitude, 0.0);
    EXPECT_EQ(flight.latitude, 5.0);
    // The corners' box on the unit sphere: x across the date line's meridian
    // at latitude -10, y from -10 to 20 degrees, z from the near edge of
    // the 20th parallel to the far one of the -10th.
    const double degree = M_PI / 180;
    // The three extents of the box are added up: 0.342 in x, 0.516 in y and 0.044 in z, about
    // 0.902 in all. The altitude is 0.8 times that, about 0.722 radii.
    const double size = 2 * std::sin(10 * degree) * std::cos(10 * degree) + std::sin(20 * degree)
        + std::sin(10 * degree) + std::cos(10 * degree) * (std::cos(10 * degree) - std::cos(20 * degree));
    EXPECT_NEAR(flight.altitude, 0.8 * size, 1e-12);

    // The autopilot's settings take the flight, and the rate of the program's own flights.
    mwArena arena;
    arena.initTables();
    mwValue* root = arena.makeBareRoot();
    // A double setting by its dotted path, making the structs on the way.
    auto make = [&](std::u16string_view path, double value) {
        mwValue* parent = root;
        // Each round takes the name before the next dot and goes down into that struct, making it
        // if needed. The first path creates "export" and "autopilot", the later ones find them.
        // What is left of the path names the value itself.
        for (size_t dot; (dot = path.find(u'.')) != std::u16string_view::npos; path.remove_prefix(dot + 1)) {
            const std::u16string part(path.substr(0, dot));
            mwValue* next = parent->find(part);
            parent = next != nullptr ? next : mwValue::create(gStructType, part.c_str(), parent, nullptr);
        }
        mwValue* made = mwValue::create(gDoubleType, std::u16string(path).c_str(), parent, nullptr);
        made->setDouble(value);
        return made;
    };
    // The settings start at 99, a value the flight does not produce, so one that flyTo() failed to
    // set would be noticed, even where 0 is expected.
    mwValue* longitude = make(u"export.autopilot.longitude", 99);
    mwValue* latitude = make(u"export.autopilot.latitude", 99);
    mwValue* altitude = make(u"export.autopilot.altitude", 99);
    mwValue* attitude = make(u"export.autopilot.attitude", 99);
    mwValue* rotatude = make(u"export.autopilot.rotatude", 99);
    mwValue* velocitude = make(u"export.autopilot.velocitude", 99);
    make(u"velocities.autoPilot", 0.25);
    // flyTo() is handed nothing and finds the settings by itself, so the whole tree must be in
    // place before this call.
    overlay.flyTo();
    EXPECT_EQ(longitude->getDouble(), 0.0);
    EXPECT_EQ(latitude->getDouble(), 5.0);
    EXPECT_NEAR(altitude->getDouble(), 0.8 * size, 1e-12);
    EXPECT_EQ(attitude->getDouble(), 0.0);
    EXPECT_EQ(rotatude->getDouble(), 0.0);
    // The speed comes from velocities.autoPilot, not from the overlay.
    EXPECT_EQ(velocitude->getDouble(), 0.25);
}

} // namespace
