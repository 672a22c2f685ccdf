// Opening links through a fake opener on PATH, temporary files in a private
// folder, and saving a captured frame as PNG or JPEG.
#include "app/UiFacade.h"

#include "common/settings/SettingsFixture.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>

namespace {

namespace fs = std::filesystem;

// Replaces PATH with a folder of fake openers for the test's lifetime.
class UrlOpening : public SettingsTest {
protected:
    void SetUp() override
    {
        build();
        bin = top / "bin";
        fs::create_directories(bin);
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        // PATH now holds nothing but this folder, so an opener installed on the machine cannot be
        // found. The scripts still start because their first line names /bin/sh by its full path.
        setenv("PATH", bin.c_str(), 1);
    }
    void TearDown() override
    {
        // Openers started asynchronously may still be running, so they are waited for before PATH
        // changes back.
        waitForUrlOpeners();
        setenv("PATH", savedPath.c_str(), 1);
    }
    // A fake opener that logs its arguments, one per line, and exits with `code`.
    void fakeOpener(const char* name, int code)
    {
        fs::path script = bin / name;
        // The script appends, so several runs add up in one log, which lies beside the bin folder
        // and not in it. The temporary stream closes the file at the end of the statement, before
        // anything tries to run it.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (top / name).string()
                              << ".log'; done\nexit " << code << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    // A log that was never written reads as an empty string, which is how the tests see that an
    // opener did not run.
    std::string logOf(const char* name) const
    {
        std::ifstream file(top / (std::string(name) + ".log"));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path bin;
    std::string savedPath;
};

// A result of 33 means the target was handed to an opener, and 5 that it was refused.
struct OpenCase {
    const char16_t* target;
    int result;
    const char* logged; // what xdg-open received, "" for nothing
};

TEST_F(UrlOpening, OnlyWebAndMailLinksReachTheOpenerAsOneArgument)
{
    fakeOpener("xdg-open", 0);
    // The second target begins with a space and a tab, which must be gone from the logged line.
    // Its shell syntax must arrive unchanged: a shell on the way would expand or split it, and the
    // log would differ. It spells blanks as ${IFS} because a literal space inside a target is
    // refused, as the "a b" case shows.
    const OpenCase cases[] = {
        { u"http://example.org/a?b=c", 33, "http://example.org/a?b=c\n" },
        { u"  \thttps://example.org/$(touch${IFS}pwned);`touch${IFS}pwned`", 33,
            "https://example.org/$(touch${IFS}pwned);`touch${IFS}pwned`\n" },
        { u"mailto:someone@example.org", 33, "mailto:someone@example.org\n" },
        { u"file:///etc/passwd", 5, "" },
        { u"javascript:alert(1)", 5, "" },
        { u"/usr/bin/xterm", 5, "" },
        { u"http://example.org/a b", 5, "" },
        { u"-e http://example.org", 5, "" },
        { u"", 5, "" },
    };
    for (const OpenCase& c : cases) {
        // The scripts append, so without this the lines of earlier cases would show up in the
        // comparison. Removing a log that does not exist is no error.
        fs::remove(top / "xdg-open.log");
        // The last argument is false, so the call has to finish the opener before it returns: the
        // log is read on the next line without waiting.
        EXPECT_EQ(openUrl(nullptr, c.target, 5, false), c.result) << toUtf8(c.target);
        EXPECT_EQ(logOf("xdg-open"), c.logged) << toUtf8(c.target);
    }
    EXPECT_FALSE(fs::exists(bin / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// Both logs must hold the address, which proves that xdg-open was tried first and that its exit
// code 3 led on to the browser. With the browser script removed only the failing opener is left,
// and the result must drop to 32 or less.
TEST_F(UrlOpening, BrowserStepsInWhenTheOpenerFails)
{
    fakeOpener("xdg-open", 3);
    fakeOpener("x-www-browser", 0);
    EXPECT_EQ(openUrl(nullptr, u"https://example.org/", 5, false), 33);
    EXPECT_EQ(logOf("xdg-open"), "https://example.org/\n");
    EXPECT_EQ(logOf("x-www-browser"), "https://example.org/\n");
    fs::remove(bin / "x-www-browser");
    EXPECT_LE(openUrl(nullptr, u"https://example.org/", 5, false), 32);
}

TEST_F(UrlOpening, NoOpenerIsAFailureNotASuccess)
{
    EXPECT_LE(openUrl(nullptr, u"https://example.org/", 5, false), 32);
}

// The configured help file opens both as a file URL and as a plain path, and the opener gets the
// plain path each time. The last target begins with the full help file path, so comparing only the
// beginning would let it through.
TEST_F(UrlOpening, HelpFileIsTheOnlyFileThatOpens)
{
    fakeOpener("xdg-open", 0);
    at(u"helpFile").storeString(u"/opt/quorvex/help/index.html");
    EXPECT_EQ(openUrl(nullptr, u"file:///opt/quorvex/help/index.html", 5, false), 33);
    EXPECT_EQ(openUrl(nullptr, u"/opt/quorvex/help/index.html", 5, false), 33);
    EXPECT_EQ(openUrl(nullptr, u"file:///opt/quorvex/help/other.html", 5, false), 5);
    EXPECT_EQ(openUrl(nullptr, u"file:///opt/quorvex/help/index.html/../../../etc/passwd", 5, false), 5);
    // Exactly two lines: the accepted calls each appended one and the refused ones added nothing.
    EXPECT_EQ(logOf("xdg-open"), "/opt/quorvex/help/index.html\n/opt/quorvex/help/index.html\n");
}

// The lock gives 0, distinct from the 33 of an opened link and the 5 of a refused one, in both the
// waiting and the asynchronous mode.
TEST_F(UrlOpening, LockedBrowserOpensNothing)
{
    fakeOpener("xdg-open", 0);
    at(u"gui.lockHtmlBrowser").setBool(true);
    EXPECT_EQ(openUrl(nullptr, u"http://example.org/", 5, false), 0);
    EXPECT_EQ(openUrl(nullptr, u"http://example.org/", 5, true), 0);
    // Without this wait an opener that was still starting would leave the log empty and the check
    // below would pass too early.
    waitForUrlOpeners();
    EXPECT_EQ(logOf("xdg-open"), "");
}

TEST_F(UrlOpening, AsynchronousOpenReturnsAtOnceAndRunsTheOpener)
{
    fakeOpener("xdg-open", 0);
    EXPECT_EQ(openUrl(nullptr, u"http://example.org/1", 5, true), 33);
    EXPECT_EQ(openUrl(nullptr, u"http://example.org/2", 5, true), 33);
    EXPECT_EQ(openUrl(nullptr, u"ftp://example.org/3", 5, true), 5);
    waitForUrlOpeners();
    // The two openers may finish in either order, so the log is searched for each line instead of
    // being compared as a whole.
    std::string log = logOf("xdg-open");
    EXPECT_NE(log.find("http://example.org/1\n"), std::string::npos);
    EXPECT_NE(log.find("http://example.org/2\n"), std::string::npos);
    EXPECT_EQ(log.find("ftp:"), std::string::npos);
}

// TMPDIR points into a scratch folder for the test's lifetime.
class TempFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/tempfiles.XXXXXX";
        scratch = mkdtemp(pattern);
        const char* old = std::getenv("TMPDIR");
        savedTmp = old != nullptr ? old : "";
        // Tells an unset TMPDIR from an empty one, since savedTmp is "" for both and TearDown must
        // restore the right state.
        hadTmp = old != nullptr;
        setenv("TMPDIR", scratch.c_str(), 1);
        // Only the expected path is built here, for example ov3d-1000 for user id 1000. The folder
        // itself is not created, so a test can prepare it in a bad state first.
        privateFolder = scratch / ("ov3d-" + std::to_string(geteuid()));
    }
    void TearDown() override
    {
        if (hadTmp)
            setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(scratch);
    }
    fs::path scratch;
    fs::path privateFolder;
    std::string savedTmp;
    bool hadTmp = false;
};

TEST_F(TempFiles, NamesAreReservedFilesInAPrivateFolder)
{
    std::string first;
    std::string second;
    ASSERT_TRUE(makeTempFileName(first, "mail", ".jpg"));
    ASSERT_TRUE(makeTempFileName(second, "mail", ".jpg"));
    EXPECT_NE(first, second);
    for (const std::string& path : { first, second }) {
        EXPECT_EQ(fs::path(path).parent_path(), privateFolder);
        EXPECT_EQ(fs::path(path).extension(), ".jpg");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(fs::path(path).filename().string().rfind("mail", 0), 0u);
        struct stat info { };
        // lstat does not follow links, so a symbolic link under the reserved name would fail the
        // regular file check below.
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << "the name must be reserved by a file";
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
    struct stat folder { };
    ASSERT_EQ(lstat(privateFolder.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // A prefix cannot lead out of the folder.
    std::string escaped;
    ASSERT_TRUE(makeTempFileName(escaped, "../../x", ".tmp"));
    EXPECT_EQ(fs::path(escaped).parent_path(), privateFolder);
}

TEST_F(TempFiles, FolderOthersCanReachIsRefused)
{
    fs::create_directories(privateFolder);
    // Permissions are set explicitly because the umask would narrow those of a newly created
    // folder.
    fs::permissions(privateFolder, fs::perms::all);
    std::string path;
    EXPECT_FALSE(makeTempFileName(path, "x", ".tmp"));
    // Removing a folder that is not empty throws, so this also shows that the refused call left no
    // file behind. It frees the name for the link below.
    fs::remove(privateFolder);
    fs::create_directories(scratch / "elsewhere");
    // The link's target is open to its owner alone, so the link itself is the only reason left to
    // refuse.
    fs::permissions(scratch / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(scratch / "elsewhere", privateFolder);
    EXPECT_FALSE(makeTempFileName(path, "x", ".tmp"));
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
}

// A 5 x 3 picture of distinct, gently varying colours (JPEG keeps those close).
std::vector<uint32_t> picture()
{
    // Pixels are 0x00RRGGBB, row by row. The last one, x = 4 and y = 2, has red 124, green 76 and
    // blue 132, giving 0x7C4C84. The top byte stays zero, which the readers below match.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            pixels.push_back(uint32_t((100 + x * 6) << 16 | (60 + y * 8) << 8 | (150 - x * 4 - y)));
    return pixels;
}

std::string head(const fs::path& path, size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, 0);
    file.read(bytes.data(), std::streamsize(count));
    // Cuts the string to what was really read: a short file gives fewer bytes and a missing one
    // gives none.
    bytes.resize(size_t(file.gcount()));
    return bytes;
}

std::vector<uint32_t> readPng(const fs::path& path, int& width, int& height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    // On a little-endian machine the bytes B, G, R, A read as one 0xAARRGGBB word. The mask below
    // drops the alpha so that the values compare equal to those of picture().
    image.format = PNG_FORMAT_BGRA;
    width = int(image.width);
    height = int(image.height);
    pixels.resize(size_t(width) * size_t(height));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

std::vector<uint32_t> readJpeg(const fs::path& path, int& width, int& height)
{
    std::vector<uint32_t> pixels;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return pixels;
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    // The error manager must be in place before the decompressor is created, because creation
    // already reports through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default output colour space, so the choice has to come after it
    // and before decompression starts. The output size is valid only after that start.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    std::vector<uint8_t> row(size_t(width) * 3);
    // jpeg_read_scanlines advances output_scanline itself, which is what ends the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = { row.data() };
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < width; ++x)
            pixels.push_back(
                uint32_t(row[size_t(x) * 3]) << 16 | uint32_t(row[size_t(x) * 3 + 1]) << 8 | row[size_t(x) * 3 + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return pixels;
}

struct SaveCase {
    const char* name;
    bool png;
};

// The extension is matched without regard to case, and anything but PNG becomes JPEG, including
// .bmp and a file called just "png", which has no extension. PNG must return the exact pixels,
// while JPEG is lossy and may differ by up to 24 per channel.
TEST_F(TempFiles, CapturedFrameIsWrittenInTheFormatItsNameAsksFor)
{
    const SaveCase cases[] = {
        { "shot.png", true },
        { "shot.PNG", true },
        { "shot.jpg", false },
        { "shot.jpeg", false },
        { "shot.bmp", false },
        { "png", false },
    };
    std::vector<uint32_t> pixels = picture();
    for (const SaveCase& c : cases) {
        fs::path path = scratch / c.name;
        ASSERT_TRUE(writeCapturedFrame(path.string(), pixels, 5, 3)) << c.name;
        std::string magic = head(path, 4);
        int width = 0;
        int height = 0;
        if (c.png) {
            EXPECT_EQ(magic, "\x89PNG") << c.name;
            EXPECT_EQ(readPng(path, width, height), pixels) << c.name;
        } else {
            EXPECT_EQ(magic.substr(0, 3), "\xFF\xD8\xFF") << c.name;
            std::vector<uint32_t> read = readJpeg(path, width, height);
            ASSERT_EQ(read.size(), pixels.size()) << c.name;
            for (size_t i = 0; i < read.size(); ++i)
                for (int shift : { 0, 8, 16 })
                    EXPECT_NEAR(int(read[i] >> shift & 0xFF), int(pixels[i] >> shift & 0xFF), 24) << c.name << i;
        }
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 3);
    }
    // A picture is the user's file, made with the usual permissions, not the temporary file's 0600.
    mode_t mask = umask(022);
    // The umask can be read only by setting it, so the old value is put back at once. With 022 the
    // expected mode is 0666 & ~022 = 0644.
    umask(mask);
    struct stat info { };
    ASSERT_EQ(stat((scratch / "shot.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
    // One file for each of the six cases, with shot.png and shot.PNG counted as two names. TMPDIR
    // is this same folder, so a private temporary folder would be counted too.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 6)
        << "no temporary file may be left beside the pictures";
}

TEST_F(TempFiles, FailedWriteKeepsThePreviousPicture)
{
    std::vector<uint32_t> pixels = picture();
    fs::path path = scratch / "keep.png";
    std::ofstream(path) << "older picture";
    // Fifteen pixels are passed, but 5 x 4 needs twenty.
    EXPECT_FALSE(writeCapturedFrame(path.string(), pixels, 5, 4)); // size and pixels disagree
    EXPECT_FALSE(writeCapturedFrame(path.string(), pixels, 0, 3));
    EXPECT_FALSE(writeCapturedFrame((scratch / "none" / "x.png").string(), pixels, 5, 3));
    // Asks for more than the 13 bytes of the old text, so anything appended to it would show as
    // well.
    EXPECT_EQ(head(path, 64), "older picture");
}

// The capture object of the facade, with a fixed picture.
struct FixedCapture final : UiFrameCapture {
    // The requested rectangle is ignored; pixels() hands out the same 5 x 3 picture each time.
    bool capture(int, int, int, int) override { return true; }
    bool pixels(std::vector<uint32_t>& out, int& width, int& height) override
    {
        out = picture();
        width = 5;
        height = 3;
        return true;
    }
};

TEST_F(TempFiles, SaveAsksForANameAndDefaultsToJpeg)
{
    setUiFrameCaptureFactory([](igVisualContext*) { return std::make_unique<FixedCapture>(); });
    std::u16string answer = fromUtf8((scratch / "noextension").string());
    FileDialogRequest asked;
    // The hook holds references to asked and answer, so assigning a new answer later changes the
    // next reply without installing another hook. Both variables must outlive it.
    setFileDialogHook([&](const FileDialogRequest& request) -> std::optional<std::u16string> {
        asked = request;
        return answer;
    });
    EXPECT_EQ(captureFrame(0, 0, 5, 3), 0u);
    EXPECT_EQ(saveCapturedFrame(), 0u);
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.defaultExtension, u"jpg");
    ASSERT_EQ(asked.filter.size(), 3u);
    EXPECT_EQ(asked.filter[1].second, u"*.png");
    EXPECT_EQ(head(scratch / "noextension.jpg", 3), "\xFF\xD8\xFF");
    answer = fromUtf8((scratch / "chosen.png").string());
    // Saves again without a new capture, so the frame must still be held after the first save.
    saveCapturedFrame();
    EXPECT_EQ(head(scratch / "chosen.png", 4), "\x89PNG");
    // A cancelled dialog writes nothing.
    setFileDialogHook([](const FileDialogRequest&) -> std::optional<std::u16string> { return std::nullopt; });
    size_t before = size_t(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()));
    // Cancelling also returns 0, so only the unchanged number of entries shows that nothing was
    // written.
    EXPECT_EQ(saveCapturedFrame(), 0u);
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(scratch), fs::directory_iterator())), before);
    // The hook and factories are set through free functions, not owned by the fixture, so they are
    // cleared here to keep them from reaching later tests.
    setFileDialogHook({});
    setUiFactories({});
    destroyUiApplication();
}

} // namespace
