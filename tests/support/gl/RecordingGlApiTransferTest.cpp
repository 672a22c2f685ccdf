// The recording GL touches client memory as a driver does: every byte an
// upload hands it is read and every byte a read-back asks for is written, and
// not one more. Buffers end at an inaccessible page, so a byte too many
// faults in any build.
#include "support/gl/GuardedBuffer.h"
#include "support/gl/PixelTransferCases.h"
#include "support/gl/RecordingGlApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Sends the four values to the pack or the unpack parameters, so one table of cases serves both
// read-backs and uploads. Call it before the transfer, which works from the pixel-store state in
// force at that moment. Errors are not looked at here; the caller's GetError check after the
// transfer picks them up.
void setStore(GlApi& api, bool pack, const GlPixelStore& store)
{
    api.PixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, store.rowLength);
    api.PixelStorei(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS, store.skipRows);
    api.PixelStorei(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS, store.skipPixels);
    api.PixelStorei(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, store.alignment);
}

// Every upload entry that can carry a case, as a call on a buffer.
using Upload = std::function<void(GlApi&, const PixelTransferCase&, const void*)>;
struct UploadEntry {
    const char* name;
    // Set for entries that take a width but no height. A case of several rows cannot be expressed
    // through them, so the test skips it.
    bool oneRowOnly;
    Upload call;
};

const UploadEntry kUploads[] = {
    { "glTexImage2D", false,
        [](GlApi& api, const PixelTransferCase& c, const void* pixels) {
            api.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.width, c.height, 0, c.format, c.type, pixels);
        } },
    { "glTexSubImage2D", false,
        [](GlApi& api, const PixelTransferCase& c, const void* pixels) {
            // The offsets 1 and 2 move the target rectangle inside the texture, not the client
            // pointer, so the bytes read are those of a plain upload of the case.
            api.TexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, c.width, c.height, c.format, c.type, pixels);
        } },
    { "glDrawPixels", false,
        [](GlApi& api, const PixelTransferCase& c, const void* pixels) {
            api.DrawPixels(c.width, c.height, c.format, c.type, pixels);
        } },
    { "glTexImage1D", true,
        [](GlApi& api, const PixelTransferCase& c, const void* pixels) {
            api.TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, c.width, 0, c.format, c.type, pixels);
        } },
    { "glColorTableEXT", true,
        [](GlApi& api, const PixelTransferCase& c, const void* pixels) {
            api.ColorTableEXT(GL_TEXTURE_2D, GL_RGBA, c.width, c.format, c.type, pixels);
        } },
};

// Pins the extent from both sides: a buffer of exactly c.bytes must survive, so nothing past it is
// read, and one a byte shorter must kill the process, so the last byte really is read.
TEST(RecordingGlApiTransferTest, UploadsReadEveryByteOfTheirRowsAndNoMore)
{
    // This style runs the test binary again for the dying statement instead of just forking, so
    // the child reaches it from a fresh start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const UploadEntry& entry : kUploads) {
        for (const PixelTransferCase& c : kPixelTransferCases) {
            if (entry.oneRowOnly && c.height != 1)
                continue;
            SCOPED_TRACE(std::string(entry.name) + " " + c.name);
            RecordingGlApi fake;
            setStore(fake.api(), false, c.store);
            GuardedBuffer exact(c.bytes);
            entry.call(fake.api(), c, exact.data());
            EXPECT_EQ(fake.api().GetError(), GLenum(GL_NO_ERROR));
            // Compared as "something or nothing", because c.bytes can include skipped pixels and
            // row padding that lie inside the extent without being read.
            EXPECT_EQ(fake.bytesRead() > 0, c.bytes > 0);
            // With no bytes there is no last byte to take away, so the short-buffer half has no
            // meaning.
            if (c.bytes == 0)
                continue;
            // The short buffer is built inside the statement, so it lives in the child, where the
            // fault ends that process and not the test.
            EXPECT_DEATH(
                {
                    GuardedBuffer shortByOne(c.bytes - 1);
                    entry.call(fake.api(), c, shortByOne.data());
                },
                "");
        }
    }
}

// The same two-sided check for writing, with the case's store now set on the pack side.
TEST(RecordingGlApiTransferTest, ReadBacksWriteEveryByteOfTheirRowsAndNoMore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const PixelTransferCase& c : kPixelTransferCases) {
        SCOPED_TRACE(c.name);
        RecordingGlApi fake;
        setStore(fake.api(), true, c.store);
        GuardedBuffer exact(c.bytes);
        // Cleared so that leftover contents cannot pass for a written byte.
        std::memset(exact.data(), 0, exact.size());
        fake.api().ReadPixels(0, 0, c.width, c.height, c.format, c.type, exact.data());
        EXPECT_EQ(fake.api().GetError(), GLenum(GL_NO_ERROR));
        if (c.bytes == 0)
            continue;
        // Just the last byte is compared, since skipped pixels and padding before it need not be
        // written.
        EXPECT_EQ(exact.data()[c.bytes - 1], RecordingGlApi::kReadBackByte);
        EXPECT_DEATH(
            {
                GuardedBuffer shortByOne(c.bytes - 1);
                fake.api().ReadPixels(0, 0, c.width, c.height, c.format, c.type, shortByOne.data());
            },
            "");
    }
}

TEST(RecordingGlApiTransferTest, TightRowsAreWrittenWhole)
{
    RecordingGlApi fake;
    setStore(fake.api(), true, kTightPixelRows);
    // A row is 7 * 3 = 21 bytes, deliberately no multiple of 4. Under the GL default alignment it
    // would be padded to 24; tight rows make the picture 63 bytes without gaps, so the loop below
    // may check the whole buffer.
    constexpr GLsizei kWidth = 7, kHeight = 3;
    GuardedBuffer pixels(kWidth * kHeight * 3);
    std::memset(pixels.data(), 0, pixels.size());
    fake.api().ReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels.data()[i], RecordingGlApi::kReadBackByte) << "byte " << i;
    EXPECT_EQ(fake.bytesWritten(), pixels.size());
}

TEST(RecordingGlApiTransferTest, TextureReadBackWritesTheLevelAsUploaded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingGlApi fake;
    GlApi& api = fake.api();
    GLuint name = 0;
    api.GenTextures(1, &name);
    api.BindTexture(GL_TEXTURE_2D, name);
    // Null pixels define the level without reading client memory. Level 1 is used so that level 0
    // stays undefined for the last check.
    api.TexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 5, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Pack alignment 4 pads the 15-byte rows of RGB to 16.
    GuardedBuffer exact(2 * 16 + 15);
    api.GetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, exact.data());
    // The extent is 47 bytes but 45 are written: the padding byte after each of the first two rows
    // is stepped over, and the last row has none.
    EXPECT_EQ(fake.bytesWritten(), size_t { 3 * 15 });
    EXPECT_DEATH(
        {
            GuardedBuffer shortByOne(2 * 16 + 14);
            api.GetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, shortByOne.data());
        },
        "");
    // A level never defined is empty: nothing is written.
    GuardedBuffer none(0);
    api.GetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, none.data());
}

TEST(RecordingGlApiTransferTest, CompressedUploadsReadTheSizeTheyAreGiven)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingGlApi fake;
    GlApi& api = fake.api();
    // DXT5 stores a 4x4 block in 16 bytes, and 8x8 pixels make 2 * 2 = 4 blocks, 64 bytes.
    constexpr GLsizei kDxt5Of8x8 = 4 * 16;
    GuardedBuffer exact(kDxt5Of8x8);
    api.CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, kDxt5Of8x8, exact.data());
    EXPECT_EQ(api.GetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(fake.bytesRead(), size_t { kDxt5Of8x8 });
    // A size other than the format's is refused, but only once it was read.
    api.CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, 16, exact.data());
    // 16 bytes are a single block where the size needs four. GetError also clears the error.
    EXPECT_EQ(api.GetError(), GLenum(GL_INVALID_VALUE));
    // 65 is a wrong size too, yet the call dies on the 65th byte instead of returning an error,
    // which proves that reading comes before the size check.
    EXPECT_DEATH(api.CompressedTexImage2DARB(
                     GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, kDxt5Of8x8 + 1, exact.data()),
        "");
}

TEST(RecordingGlApiTransferTest, RefusedTransfersRaiseTheErrorAndTouchNothing)
{
    for (const RefusedTransferCase& c : kRefusedTransferCases) {
        SCOPED_TRACE(c.name);
        RecordingGlApi fake;
        // A buffer of no bytes makes a single touched byte fault, so this loop needs no death
        // test.
        GuardedBuffer none(0);
        fake.api().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.width, c.height, 0, c.format, c.type, none.data());
        EXPECT_EQ(fake.api().GetError(), c.error);
        fake.api().ReadPixels(0, 0, c.width, c.height, c.format, c.type, none.data());
        // The GetError after the upload cleared its error, so this one was raised by ReadPixels
        // itself.
        EXPECT_EQ(fake.api().GetError(), c.error);
        EXPECT_EQ(fake.bytesRead() + fake.bytesWritten(), size_t { 0 });
    }
}

TEST(RecordingGlApiTransferTest, KeepsThePixelStoreStateAsADriverDoes)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
    // The rows run in order on one fake, so a refused row expects the value an earlier row left:
    // alignment 1 is stored, 3 is refused, and 1 is read back.
    struct Case {
        GLenum pname;
        GLint value;
        GLenum error;
        GLint after;
    };
    const Case cases[] = {
        { GL_UNPACK_ALIGNMENT, 1, GL_NO_ERROR, 1 },
        { GL_UNPACK_ALIGNMENT, 3, GL_INVALID_VALUE, 1 },
        { GL_PACK_ALIGNMENT, 8, GL_NO_ERROR, 8 },
        { GL_PACK_ALIGNMENT, 0, GL_INVALID_VALUE, 8 },
        { GL_UNPACK_ROW_LENGTH, 300, GL_NO_ERROR, 300 },
        { GL_UNPACK_ROW_LENGTH, -1, GL_INVALID_VALUE, 300 },
        { GL_PACK_SKIP_ROWS, 2, GL_NO_ERROR, 2 },
        { GL_UNPACK_SKIP_PIXELS, 5, GL_NO_ERROR, 5 },
    };
    for (const Case& c : cases) {
        api.PixelStorei(c.pname, c.value);
        EXPECT_EQ(api.GetError(), c.error) << glEntryName(GlEntry::PixelStorei) << " " << c.pname << " " << c.value;
        // No row expects -100, so a query that writes nothing fails the comparison.
        GLint now = -100;
        api.GetIntegerv(c.pname, &now);
        EXPECT_EQ(now, c.after);
    }
    // Each direction keeps its own state.
    GLint alignment = 0;
    // The table set the pack alignment to 8 after the unpack alignment became 1; a shared variable
    // would give 8 here.
    api.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);
    // A real GL enum, but not the name of a pixel-store parameter.
    api.PixelStorei(GL_TEXTURE_2D, 1);
    EXPECT_EQ(api.GetError(), GLenum(GL_INVALID_ENUM));
}

} // namespace
