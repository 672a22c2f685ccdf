// The pictures the overlays pane downloads, against nginx on loopback
// serving a folder of the test's own: a descriptor's JPEG address fetched
// beside it (never over a picture already there), an error page, a missing
// picture or one over the size cap refused with box 40160 and nothing
// written; an http picture saved where the user chooses, never over a file
// that is there. A peer that does not start fails the test. A server that
// takes the request and then never answers, or answers a byte at a time,
// ends in the same refusal once the settings' time-out has passed.
#include "OverlaysFixture.h"

#include "data/e2e/NginxPeer.h"
#include "net/LoopbackServer.h"

#include "net/NetSettings.h"

#include <chrono>
#include <optional>

namespace {

using namespace overlaystest;

class OverlaysDownload : public OverlaysTest {
protected:
    void SetUp() override
    {
        served = top / "served";
        fs::create_directories(served);
        servedJpeg = jpeg({ 0, 255, 0, 255 }, 64, 32);
        testpictures::writeFile(served / "scan.jpg", servedJpeg);
        testpictures::writeFile(served / "page.jpg", "<html><body>Not here</body></html>\n");
        for (const fs::path& folder : { top, served })
            fs::permissions(folder,
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                    | fs::perms::others_exec);
        nginx = std::make_unique<e2etest::NginxPeer>(served.string());
        ASSERT_TRUE(nginx->start());
        base = "http://127.0.0.1:" + std::to_string(nginx->port());
        setHttpSettings(HttpSettings());
        previousDialog = setFileDialogHook([this](const FileDialogRequest& request) -> std::optional<std::u16string> {
            requests.push_back(request);
            if (choices.empty())
                return std::nullopt;
            std::u16string chosen = choices.front();
            choices.pop_front();
            return chosen;
        });
        makePane();
    }
    void TearDown() override
    {
        setFileDialogHook(std::move(previousDialog));
        setHttpSettings(HttpSettings());
        nginx.reset();
    }

    fs::path served;
    std::string servedJpeg;
    std::unique_ptr<e2etest::NginxPeer> nginx;
    std::string base;
    FileDialogHook previousDialog;
    std::vector<FileDialogRequest> requests;
    std::deque<std::u16string> choices;
};

TEST_F(OverlaysDownload, ADescriptorsJpegAddressIsFetchedBesideItAndLoaded)
{
    const fs::path descriptor = file("scan.mwa", descriptorText(10, -10, 30, 20, base + "/scan.jpg"));
    mwOverlayTexture* overlay = nullptr;
    EXPECT_EQ(load(descriptor, &overlay), 0);
    EXPECT_TRUE(boxes.empty());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->imagePath, pictures / "scan.jpg");
    EXPECT_EQ(read(pictures / "scan.jpg"), servedJpeg);
    EXPECT_EQ(overlay->imageWidth(), 64u);
    for (const auto& entry : fs::directory_iterator(pictures))
        EXPECT_EQ(entry.path().filename().string().find(".jpg."), std::string::npos) << "no temporary file left";
}

TEST_F(OverlaysDownload, APictureAlreadyBesideTheDescriptorIsNeverReplaced)
{
    const std::string mine = jpeg({ 255, 0, 0, 255 }, 16, 16);
    file("scan.jpg", mine);
    const fs::path descriptor = file("scan.mwa", descriptorText(10, -10, 30, 20, base + "/scan.jpg"));
    mwOverlayTexture* overlay = nullptr;
    EXPECT_EQ(load(descriptor, &overlay), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(read(pictures / "scan.jpg"), mine);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->imageWidth(), 16u) << "the user's picture is the overlay";
}

TEST_F(OverlaysDownload, AFailedFetchIsRefusedAndWritesNothing)
{
    struct Case {
        const char* name;
        const char* path;
        size_t cap;
    } cases[] = {
        { "missing", "/gone.jpg", 0 },
        { "error page", "/page.jpg", 0 },
        { "over the cap", "/scan.jpg", 100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        HttpSettings settings;
        if (c.cap)
            settings.maxBodyBytes = c.cap;
        setHttpSettings(settings);
        const fs::path descriptor = file("map.mwa", descriptorText(10, -10, 30, 20, base + c.path));
        mwOverlayTexture* overlay = nullptr;
        EXPECT_NE(load(descriptor, &overlay), 0);
        EXPECT_EQ(overlay, nullptr);
        // The fetch is refused, then the picture beside is missing.
        EXPECT_EQ(boxIds(), (std::vector<int> { 40160, 40150 }));
        EXPECT_FALSE(fs::exists(pictures / "map.jpg"));
        EXPECT_TRUE(overlayTextures().empty());
    }
}

TEST_F(OverlaysDownload, AnHttpPictureIsSavedWhereTheUserChoosesButNeverOverAFile)
{
    const std::string kept = "the user's own file";
    const fs::path taken = file("taken.jpg", kept);
    const fs::path chosen = pictures / "saved.jpg";
    choices = { fromUtf8(taken.string()), fromUtf8(chosen.string()) };
    mwOverlayTexture* overlay = nullptr;
    const Status status = pane->loadOverlay(fromUtf8(base + "/scan.jpg"), &overlay);
    EXPECT_EQ(status, ui::kOverlayDownloadSaved);
    EXPECT_EQ(boxIds(), (std::vector<int> { 40165, 40164 }));
    ASSERT_EQ(requests.size(), 2u) << "the dialog again after the refused file";
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].proposedName, u"scan.jpg");
    EXPECT_EQ(read(taken), kept);
    EXPECT_EQ(read(chosen), servedJpeg);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->url, base + "/scan.jpg");
    EXPECT_EQ(overlay->imagePath, chosen);
    EXPECT_EQ(treeTexts(), std::vector<std::u16string> { u"scan.jpg" }) << "named after the address";

    // Cancelling the dialog loads nothing and says nothing.
    pane->deleteOverlayItem(pane->selectedItem());
    boxes.clear();
    EXPECT_EQ(pane->loadOverlay(fromUtf8(base + "/scan.jpg"), &overlay), ui::kOverlayCancelled);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(overlayTextures().empty());
}

// A server that holds the fetch: the pane must not wait past the time-out,
// whichever way the picture was asked for.
class OverlaysDownloadStall : public OverlaysTest {
protected:
    void SetUp() override
    {
        HttpSettings settings;
        settings.getTimeoutMs = kTimeoutMs;
        setHttpSettings(settings);
        previousDialog = setFileDialogHook([this](const FileDialogRequest&) -> std::optional<std::u16string> {
            ++dialogs;
            return fromUtf8((pictures / "saved.jpg").string());
        });
        makePane();
    }
    void TearDown() override
    {
        setFileDialogHook(std::move(previousDialog));
        setHttpSettings(HttpSettings());
    }

    static constexpr uint32_t kTimeoutMs = 400;
    // Far longer than the time-out, and still short enough that a helper
    // ignoring it ends with a picture instead of hanging the run.
    static constexpr std::chrono::milliseconds kTricklePause { 20 };
    FileDialogHook previousDialog;
    int dialogs = 0;
};

TEST_F(OverlaysDownloadStall, AServerThatNeverAnswersOrTricklesFailsWithinTheTimeOut)
{
    // A whole JPEG, so that only the time-out can refuse the trickled one.
    const std::string picture = jpeg({ 0, 0, 255, 255 }, 64, 32);
    ASSERT_GT(std::chrono::milliseconds(kTricklePause * picture.size()), std::chrono::milliseconds(kTimeoutMs * 4));
    struct Server {
        const char* name;
        bool silent;
    } servers[] = { { "never answers", true }, { "trickles", false } };
    struct Path {
        const char* name;
        bool descriptor;
        std::vector<int> boxes;
    } paths[] = {
        { "descriptor", true, { 40160, 40150 } }, // refused, then no picture beside it
        { "address", false, { 40160 } },
    };
    for (const Server& server : servers)
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(server.name) + ", " + path.name);
            boxes.clear();
            dialogs = 0;
            LoopbackServer peer([&](const ReceivedRequest&, size_t) {
                if (server.silent)
                    return Reply("", false, true);
                Reply reply(LoopbackServer::answer(200, picture, "Content-Type: image/jpeg\r\n"));
                reply.trickle = kTricklePause;
                return reply;
            });
            const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/stall.jpg";
            const auto start = std::chrono::steady_clock::now();
            mwOverlayTexture* overlay = nullptr;
            const Status status = path.descriptor
                ? load(file("stall.mwa", descriptorText(10, -10, 30, 20, url)), &overlay)
                : pane->loadOverlay(fromUtf8(url), &overlay);
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_NE(status, kStatusSuccess);
            EXPECT_EQ(overlay, nullptr);
            EXPECT_EQ(boxIds(), path.boxes);
            EXPECT_EQ(dialogs, 0) << "nothing to save";
            EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs)) << "the server held the fetch";
            // A fetch that waited for the whole trickle would have taken it all.
            EXPECT_LT(took, std::chrono::milliseconds(kTricklePause * picture.size()));
            EXPECT_TRUE(overlayTextures().empty());
            EXPECT_FALSE(fs::exists(pictures / "stall.jpg"));
            EXPECT_FALSE(fs::exists(pictures / "saved.jpg"));
            EXPECT_GE(peer.received().size(), 1u) << "the request reached the server";
        }
}

} // namespace
