// The overlay descriptor: its bytes (whatever the user's locale), reading by
// tokens in any order, the bounds that count as given, the URL that must
// read back, and a write that fails without touching the file it replaces.
#include "common/dbase/OverlayDescriptor.h"
#include "OverlayFixture.h"

#include <clocale>
#include <string>

namespace {

namespace fs = std::filesystem;
using testpictures::readFile;

// The same text serves three ways: as the expected output, as input to the parser, and as the file
// that a failed write must leave alone. Lines end in CR LF, bounds carry ten decimals and the
// transparency three. Blanks part each value from its tags, because the reader works by tokens.
const std::string kGolden = "<Quorvex>\r\n"
                            "<OverlaySet>\r\n"
                            "<Overlay>\r\n"
                            "<Version> 1.0 </Version>\r\n"
                            "<North> 51.5000000000 </North>\r\n"
                            "<South> -33.2500000000 </South>\r\n"
                            "<East> 179.9999999999 </East>\r\n"
                            "<West> -12.1250000000 </West>\r\n"
                            "<Transparency> 0.750 </Transparency>\r\n"
                            "<URL> http://example.org/maps/a.jpg </URL>\r\n"
                            "</Overlay>\r\n"
                            "</OverlaySet>\r\n"
                            "</Quorvex>\r\n";

// Sets the process's locale for the life of the object.
class ScopedLocale {
public:
    // Called with a null name, setlocale only asks for the current locale. Its answer may be
    // overwritten by a later call, so it is copied into previous_ before the body changes the
    // locale.
    explicit ScopedLocale(const char* name)
        : previous_(std::setlocale(LC_ALL, nullptr))
    {
        applied_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // The locale belongs to the whole process. Restoring it here also covers an ASSERT that
    // returns from the middle of a round.
    ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool applied() const { return applied_; }

private:
    std::string previous_;
    bool applied_ = false;
};

using OverlayDescriptorTest = OverlayFixture;

// German writes a decimal comma. A writer that followed the locale would give "51,5000000000", and
// a reader that followed it would stop at the point in "51.5" and take 51.
TEST_F(OverlayDescriptorTest, WrittenBytesAndReadBackAreTheSameInEveryLocale)
{
    for (const char* locale : { "C", "de_DE.UTF-8" }) {
        SCOPED_TRACE(locale);
        ScopedLocale scoped(locale);
        // setlocale changes nothing when the locale is not installed, so without this check the
        // German round could pass while testing another locale.
        ASSERT_TRUE(scoped.applied()) << "the install script generates " << locale;
        mwOverlayTexture overlay;
        // East needs all ten decimals: with nine it would round to 180. It has no exact binary
        // form, hence the looser comparison below, while the other three bounds are exact.
        ASSERT_TRUE(overlay.setBounds(51.5, -33.25, 179.9999999999, -12.125));
        overlay.setTransparency(0.75f);
        overlay.url = "http://example.org/maps/a.jpg";
        const fs::path path = folder / "a.mwa";
        ASSERT_EQ(overlay.writeDescriptor(path), kStatusSuccess);
        EXPECT_FALSE(overlay.modified());
        EXPECT_EQ(readFile(path), kGolden);

        mwOverlayTexture read;
        EXPECT_EQ(read.loadDescriptor(path), kStatusSuccess);
        // North, South, East and West make up 0x1E, the transparency is 0x20 and the URL 0x40. The
        // <Version> in the file sets no bit.
        EXPECT_EQ(read.descriptorMask, 0x7Eu);
        double north, south, east, west;
        read.getBounds(north, south, east, west);
        EXPECT_EQ(north, 51.5);
        EXPECT_EQ(south, -33.25);
        EXPECT_DOUBLE_EQ(east, 179.9999999999);
        EXPECT_EQ(west, -12.125);
        EXPECT_EQ(read.getTransparency(), 0.75f);
        EXPECT_EQ(read.url, "http://example.org/maps/a.jpg");
    }
}

TEST_F(OverlayDescriptorTest, TagsAreReadInAnyOrderAmongOtherWords)
{
    // The second text has no closing tags and another order. In the third, a later <North>
    // replaces the earlier 0, a tab or line end may part tag and value, and "-12.125garbage"
    // counts up to its first letter.
    const std::string texts[] = {
        kGolden,
        "<URL> http://example.org/maps/a.jpg <West> -12.125 <Transparency> 0.75\n<East> 179.9999999999 "
        "<South> -33.25 <North> 51.5",
        "hello <Quorvex> <North> 0 junk </North> <North> +51.5 <South>\t-33.25 <Version> 7 <Unknown> <East>\r\n"
        "179.9999999999 <West> -12.125garbage <Transparency> 0.75 <URL> http://example.org/maps/a.jpg </URL>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        OverlayDescriptor descriptor;
        EXPECT_EQ(parseOverlayDescriptor(text, descriptor), 0x7Eu);
        EXPECT_EQ(descriptor.north, 51.5);
        EXPECT_EQ(descriptor.south, -33.25);
        EXPECT_DOUBLE_EQ(descriptor.east, 179.9999999999);
        EXPECT_EQ(descriptor.west, -12.125);
        EXPECT_EQ(descriptor.transparency, 0.75f);
        EXPECT_EQ(descriptor.url, "http://example.org/maps/a.jpg");
    }
}

// The status tells whether the bounds can be used, the mask which tags were read. Four tags with
// unusable values therefore give 0x1E together with kOverlaySomeBounds.
TEST_F(OverlayDescriptorTest, OnlyAllFourUsableBoundsPlaceTheOverlay)
{
    struct Case {
        const char* text;
        Status status;
        uint32_t mask;
    };
    const Case cases[] = {
        { "<North> 45 </North>", kOverlaySomeBounds, 0x02 },
        { "<Transparency> 0.25 </Transparency>", kOverlayNoBounds, 0x20 }, { "", kOverlayNoBounds, 0 },
        // Four bounds that would divide by zero or by NaN in the texture matrix.
        { "<North> 10 <South> 10 <East> 20 <West> 0", kOverlaySomeBounds, 0x1E },
        { "<North> 10 <South> 20 <East> 20 <West> 0", kOverlaySomeBounds, 0x1E },
        { "<North> 10 <South> 0 <East> 5 <West> 5", kOverlaySomeBounds, 0x1E },
        { "<North> nan <South> 0 <East> 5 <West> 0", kOverlaySomeBounds, 0x1E },
        { "<North> 10 <South> -inf <East> 5 <West> 0", kOverlaySomeBounds, 0x1E },
        { "<North> 10 <South> 0 <East> 1e308 <West> 0", kOverlaySomeBounds, 0x1E },
        { "<North> 10 <South> 0 <East> x <West> 0", kOverlaySomeBounds, 0x1E }, // like atof: East 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mwOverlayTexture overlay;
        // Bounds other than the whole globe go in first, so the values expected below must come
        // from the load.
        overlay.setBounds(1, 0, 1, 0);
        const fs::path path = file("only.mwa", c.text);
        EXPECT_EQ(overlay.loadDescriptor(path), c.status);
        EXPECT_EQ(overlay.descriptorMask, c.mask);
        double north, south, east, west;
        overlay.getBounds(north, south, east, west);
        // Bounds are taken as a set: the lone North of 45 is dropped too, and the overlay falls
        // back to the whole globe.
        EXPECT_EQ(north, 90.0);
        EXPECT_EQ(south, -90.0);
        EXPECT_EQ(east, 180.0);
        EXPECT_EQ(west, -180.0);
        // The transparency does not depend on the bounds: 0.25 is kept where its tag was read, and
        // elsewhere it is 1.
        EXPECT_EQ(overlay.getTransparency(), c.mask & 0x20 ? 0.25f : 1.0f);
        double matrix[16];
        overlay.getTextureMatrix(1, 0.5, 0, 0.25, matrix);
        for (double element : matrix)
            EXPECT_TRUE(std::isfinite(element));
    }
    // A missing file gives the same status as a descriptor without bounds.
    mwOverlayTexture missing;
    EXPECT_EQ(missing.loadDescriptor(folder / "none.mwa"), kOverlayNoBounds);
}

TEST_F(OverlayDescriptorTest, UrlWithBlanksReadsBack)
{
    // A raw blank would end the token and cut the URL short. The literal "%41" must come back as
    // these three characters, not as "A".
    for (const std::string url : { "http://example.org/my maps/a b.jpg", "http://x/%41\ttab", "NONE" }) {
        SCOPED_TRACE(url);
        mwOverlayTexture overlay;
        overlay.url = url;
        const fs::path path = folder / "url.mwa";
        ASSERT_EQ(overlay.writeDescriptor(path), kStatusSuccess);
        const std::string bytes = readFile(path);
        const size_t start = bytes.find("<URL> ") + 6;
        // The first blank after the opening tag must be the one before </URL>. A raw blank in "my
        // maps" would be found earlier.
        EXPECT_EQ(bytes.find_first_of(" \t", start), bytes.find(" </URL>")) << "one token";
        mwOverlayTexture read;
        EXPECT_EQ(read.readDescriptor(path) & kDescriptorUrl, kDescriptorUrl);
        EXPECT_EQ(read.url, url);
    }
}

TEST_F(OverlayDescriptorTest, FailedWriteKeepsThePreviousFile)
{
    const fs::path path = file("kept.mwa", kGolden);
    mwOverlayTexture overlay;
    // These bounds differ from those in kGolden, so a write that got through would show in the
    // bytes.
    overlay.setBounds(10, 0, 10, 0);
    // The temporary file cannot be made: its name is taken by a folder.
    fs::create_directory(folder / "kept.mwa.tmp");
    EXPECT_EQ(overlay.writeDescriptor(path), kOverlayWriteFailed);
    // The overlay still counts as modified, since its changes have not reached the disk.
    EXPECT_TRUE(overlay.modified());
    EXPECT_EQ(readFile(path), kGolden);
    // A URL whose token outgrows the reader is refused before the file is touched.
    fs::remove(folder / "kept.mwa.tmp");
    // With the folder gone, the length alone can cause the refusal: 9 + 1100 = 1109 characters,
    // against tokens of at most 1023. The URL of 9 + 1000 = 1009 below still fits.
    overlay.url = "http://x/" + std::string(1100, 'a');
    EXPECT_EQ(overlay.writeDescriptor(path), kOverlayWriteFailed);
    EXPECT_EQ(readFile(path), kGolden);
    overlay.url = "http://x/" + std::string(1000, 'a');
    EXPECT_EQ(overlay.writeDescriptor(path), kStatusSuccess);
    EXPECT_FALSE(overlay.modified());
}

// The x's and the "<North>" joined to them form one token of 1030 characters, so the 45 after it
// belongs to no tag. The 2000 digits are dropped as well, which leaves South at its default, and
// the reader still recognises <East> after them.
TEST_F(OverlayDescriptorTest, TokensLongerThanTheReadersBufferAreSkippedWhole)
{
    // Cut into 1023-byte pieces, this token would end in a "<North>" tag.
    const std::string text = std::string(1023, 'x') + "<North> 45 <South> " + std::string(2000, '7') + " <East> 5";
    OverlayDescriptor descriptor;
    EXPECT_EQ(parseOverlayDescriptor(text, descriptor), kDescriptorEast);
    EXPECT_EQ(descriptor.north, 90.0);
    EXPECT_EQ(descriptor.south, -90.0);
    EXPECT_EQ(descriptor.east, 5.0);
}

} // namespace
