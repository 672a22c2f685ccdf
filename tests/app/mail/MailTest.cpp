// View files and e-mail sending. The mail program is a fake "xdg-email" put
// first on PATH: it records its arguments and copies the attachment while it
// runs, and exits with the status the test asks for.
#include "app/spine/AppFixture.h"

#include "app/HandOff.h"
#include "app/MailSending.h"
#include "app/UiFacade.h"
#include "app/ViewFile.h"
#include "common/base/GlobeMath.h"
#include "platform/instance/PrivateFolder.h"
#include "platform/win/ResourceBundle.h"

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

namespace fs = std::filesystem;

// Three comment lines, each ended by CRLF. The tests compare them byte for byte with the start of
// a view file, so the wording has to match what the writer puts out, down to its grammar.
constexpr char kHeader[] = "# This is an Quorvex MWA file. The contents are automatically\r\n"
                           "# generated. Modifications to this file can lead to unexpected results\r\n"
                           "# from the Quorvex application.\r\n";

// The fake mail program: arguments one per NUL-ended entry, the attachment
// (the last argument) copied as it was while the program ran.
constexpr char kFakeMailProgram[] = "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$MAIL_RECORD/args\"\n"
                                    "for a in \"$@\"; do last=\"$a\"; done\n"
                                    "cp \"$last\" \"$MAIL_RECORD/attachment\" || exit 2\n"
                                    "exit ${MAIL_EXIT:-0}\n";

// A 4 x 2 picture for snapshot mails.
struct FixedCapture final : UiFrameCapture {
    bool capture(int, int, int, int) override { return true; }
    bool pixels(std::vector<uint32_t>& out, int& width, int& height) override
    {
        // The vector holds width times height pixels, 4 * 2 = 8, row padding not included.
        // Changing one of the three numbers means changing the others.
        out.assign(8, 0x3366CCu);
        width = 4;
        height = 2;
        return true;
    }
};

// Two threads meet in this fixture: the sender's callback appends ended requests to the list, and
// the test's own thread takes them out through ended() and passes them to finish(). The sender
// itself is called from the test's thread.
class MailTest : public AppTest {
protected:
    MailTest()
    {
        // All members are initialised before this body runs, so TMPDIR, PATH and MAIL_RECORD
        // already point into the test's folder when the application is built.
        build();
        setUiResourceModule(win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "en"));
        fs::create_directories(bin);
        fs::create_directories(record);
        // The unnamed stream closes at the end of the statement, so the script is on disk in full
        // before it is made executable. A file made by a stream has no execute permission of its
        // own, hence the next step.
        std::ofstream(bin / "xdg-email") << kFakeMailProgram;
        fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    }
    ~MailTest() override
    {
        // The sender goes first, which joins its mail thread. After that no callback can reach the
        // lock and the list, and the application is taken down with no mail running.
        sender.reset();
        destroyUiApplication(); // drops the cached capture
        // The factory is set through a free function and would outlast the fixture, so an empty
        // one is put back for the next test.
        setUiFrameCaptureFactory({});
        setUiResourceModule(nullptr);
    }

    // Blocks until the mail thread has posted its end (no timed wait: the
    // fake program always returns).
    MailRequest* ended()
    {
        std::unique_lock lock(endLock);
        // The condition is checked before sleeping, so an end posted before this call is not
        // missed, and a spurious wake-up just waits again.
        endSignal.wait(lock, [&] { return !ends.empty(); });
        // Oldest end first. The pointer is not owned by the caller: the request stays with the
        // sender until finish() or the sender's destruction.
        MailRequest* request = ends.front();
        ends.erase(ends.begin());
        return request;
    }
    std::vector<std::string> arguments()
    {
        std::vector<std::string> list;
        std::string all = read(record / "args");
        // Each entry runs up to its NUL, so an empty argument still counts as an entry. For
        // "--utf8\0--subject\0" the ends are found at 6 and 16 and the starts are 0 and 7. The
        // script appends to the file, so after two mails the list holds the arguments of both.
        for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            list.push_back(all.substr(start, end - start));
        return list;
    }
    // Files the mails left in the private temporary folder.
    std::vector<std::string> attachments()
    {
        std::vector<std::string> names;
        // With an error code the iterator does not throw on a folder that cannot be opened; it
        // starts at its end, and the list comes back empty.
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(platform::temporaryFolder(), missing))
            names.push_back(entry.path().filename().string());
        return names;
    }
    void setText(const char16_t* path, const char16_t* text) { value(path)->setString(text); }
    // Sets the same five numbers as kExampleView, so a file written from this place can be checked
    // with expectFlownTo().
    void setPlaceView(mwValue* place)
    {
        place->find(u"viewLongitude")->setDouble(-122.5);
        place->find(u"viewLatitude")->setDouble(37.75);
        place->find(u"altitude")->setDouble(0.001);
        place->find(u"rotatude")->setDouble(10);
        place->find(u"attitude")->setDouble(45);
    }
    // The fields are spliced between the braces of a place named p, so an empty string makes a
    // place that sets none. Callers that need a fresh place in a loop destroy the old one first.
    mwValue* makePlace(const char* fields)
    {
        value(u"export.places.myPlaces")
            ->readText(std::string("<mwPlace> [p] { ") + fields + " }", mwReadPolicy::trustedFile());
        return value(u"export.places.myPlaces.p");
    }
    void expectFlownTo(const std::string& file, const double (&view)[5])
    {
        // A failed assertion leaves this helper but not the test that called it. Opening the text
        // is what fills the autopilot settings read below, so they are not checked when it fails.
        ASSERT_TRUE(openViewText(file, arena->root));
        const char16_t* fields[] = { u"export.autopilot.longitude", u"export.autopilot.latitude",
            u"export.autopilot.altitude", u"export.autopilot.rotatude", u"export.autopilot.attitude" };
        // The view array and the field names share one order: longitude, latitude, altitude,
        // rotatude, attitude.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(number(fields[i]), view[i], 1e-12) << toUtf8(fields[i]);
    }

    // The order of these members matters: the folders come before the environment entries built
    // from them, and those come before the sender.
    fs::path bin = top / "bin";
    fs::path record = top / "record";
    testsupport::ScopedEnv temporary_ { "TMPDIR", top.string() };
    // The fake program's folder stands first, so it hides an installed xdg-email. The system
    // folders have to stay, because the script calls cp.
    testsupport::ScopedEnv path_ { "PATH", bin.string() + ":/usr/bin:/bin" };
    testsupport::ScopedEnv record_ { "MAIL_RECORD", record.string() };
    std::mutex endLock;
    std::condition_variable endSignal;
    std::vector<MailRequest*> ends;
    // Declared last, so the lock, the signal and the list used by the callback exist before the
    // sender does. The callback runs on the mail thread and just records the end; finish() is left
    // to the test's thread.
    std::unique_ptr<MailSender> sender = std::make_unique<MailSender>([this](MailRequest* request) {
        std::lock_guard lock(endLock);
        ends.push_back(request);
        endSignal.notify_one();
    });
};

constexpr double kExampleView[5] = { -122.5, 37.75, 0.001, 10, 45 };

TEST_F(MailTest, APlaceViewFileIsTheHeaderAndOneLineOfFiveValuesInCrLf)
{
    mwValue* place = makePlace("");
    setPlaceView(place);
    const fs::path path = top / "view.tmp";
    // The path given ends in "tmp", yet the file is read back as view.mwa: the writer swaps the
    // last three characters and does not append.
    ASSERT_TRUE(writePlaceViewFile(fromUtf8(path.string()), place));
    // The last three characters name the format.
    const std::string bytes = read(top / "view.mwa");
    EXPECT_EQ(bytes, std::string(kHeader) + "[autopilot] { \t-122.5\t37.75\t0.001\t10\t45 }\r\n");
    expectFlownTo(bytes, kExampleView);
    // Full precision survives the round trip.
    place->find(u"viewLongitude")->setDouble(0.1);
    ASSERT_TRUE(writePlaceViewFile(fromUtf8((top / "precise.mwa").string()), place));
    // 0.1 has no exact binary form, and 17 significant digits are enough to get the same double
    // back. Values such as -122.5 are still written short, as the line above shows.
    EXPECT_NE(read(top / "precise.mwa").find("\t0.10000000000000001\t"), std::string::npos);
    // A value that is no place, or a folder that cannot take the file, writes nothing.
    EXPECT_FALSE(writePlaceViewFile(fromUtf8((top / "x.mwa").string()), value(u"view.fovx")));
    EXPECT_FALSE(writePlaceViewFile(fromUtf8((top / "none" / "x.mwa").string()), place));
    EXPECT_FALSE(fs::exists(top / "x.mwa"));
}

TEST_F(MailTest, TheCurrentViewsHeightIsTheEyesDistanceToTheGroundBelowIt)
{
    value(u"model.longitude")->setDouble(-122.5);
    value(u"model.latitude")->setDouble(37.75);
    value(u"model.heading")->setDouble(10);
    value(u"model.attitude")->setDouble(45);
    // The settings are in degrees, while this vector is in half turns: -122.5 / 180 is about
    // -0.6806. The height 0.001 is put into no setting, so the altitude in the file has to be
    // worked out from the eye's position.
    Vec3d eye { -122.5 / 180.0, 37.75 / 180.0, 0.001 };
    geoToCartesian(eye);
    *static_cast<Vec3d*>(value(u"view.position")->getPtr()) = eye;
    ASSERT_TRUE(writeViewFile(fromUtf8((top / "current.jpg").string())));
    const std::string bytes = read(top / "current.mwa");
    EXPECT_EQ(bytes.rfind(kHeader, 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), " }\r\n");
    expectFlownTo(bytes, kExampleView);

    // Settings at the ends of their ranges are numbers too, never the
    // registry's words for them ("min"), which a place cannot read.
    value(u"model.longitude")->setDouble(-180);
    value(u"model.attitude")->setDouble(0);
    ASSERT_TRUE(writeViewFile(fromUtf8((top / "current.mwa").string())));
    const std::string ends = read(top / "current.mwa");
    EXPECT_EQ(ends.find("min"), std::string::npos) << ends;
    EXPECT_NE(ends.find("{ \t-180\t37.75\t"), std::string::npos) << ends;
    // The heading of 10 is still set from above; the attitude of 0 is the last value of the line.
    EXPECT_NE(ends.find("\t10\t0 }\r\n"), std::string::npos) << ends;
}

TEST_F(MailTest, DoubleBarsBecomeLineBreaks)
{
    // Pairs are taken from the left and do not overlap: in "|||" the first two bars become a break
    // and the third stays. A single bar is ordinary text. Bytes of multi-byte UTF-8 characters are
    // never a bar, so such text passes through whole.
    const std::pair<std::string, std::string> rows[] = {
        { "a||b||", "a\r\nb\r\n" },
        { "|||", "\r\n|" },
        { "||||", "\r\n\r\n" },
        { "a|b|", "a|b|" },
        { "", "" },
        { "Zürich||東京", "Zürich\r\n東京" },
    };
    for (const auto& [text, expected] : rows) {
        // The marks are replaced in place, so a copy is changed and the original is kept for the
        // failure message.
        std::string changed = text;
        lineBreakMarks(changed);
        EXPECT_EQ(changed, expected) << text;
    }
}

TEST_F(MailTest, APlaceNoteIsItsDescriptionThenItsLink)
{
    setText(u"send.mwaMessage", u"||Open the file.");
    // A description is followed by a blank line and a link by one line break. The configured
    // message is used just when the place has neither, and its own double bars are turned into
    // breaks too.
    const std::pair<const char*, std::string> rows[] = {
        { "[description] \"Zürich am See\"", "Zürich am See\r\n\r\n" },
        { "[url] \"http://example.org/\"", "http://example.org/\r\n" },
        { "[description] \"a||b\" [url] \"http://x/\"", "a\r\nb\r\n\r\nhttp://x/\r\n" },
        { "", "\r\nOpen the file." },
    };
    for (const auto& [fields, note] : rows) {
        EXPECT_EQ(placeMailNote(arena->root, makePlace(fields)), note) << fields;
        // Without this the next row would read its fields into the same place, and a description
        // from an earlier row could show up in its note.
        value(u"export.places.myPlaces.p")->destroy();
    }
}

TEST_F(MailTest, AViewFileMailHandsTheMailProgramUtf8TextsAndTheAttachment)
{
    // Mode 1 sends the view as a file; mode 0 sends a snapshot, which needs a captured frame.
    value(u"send.mode")->setInt(1);
    setText(u"send.mwaSubject", u"Grüße aus 東京");
    setText(u"send.mwaMessage", u"\r\nÖffne die Datei 🌍.");
    value(u"model.longitude")->setDouble(-122.5);
    ASSERT_TRUE(sender->sendView(arena->root));
    // Copied now, because finish() ends the flight and the request is not to be read after it.
    const std::string path = sender->inFlight()->attachmentPath;
    EXPECT_EQ(sender->inFlight()->attachmentTitle, "place.mwa");
    // One mail at a time: a second is refused without a word.
    EXPECT_FALSE(sender->sendView(arena->root));
    MailRequest* request = ended();
    EXPECT_EQ(request->result, 0);
    EXPECT_TRUE(sender->finish(request));
    EXPECT_FALSE(sender->busy());
    EXPECT_EQ(arguments(),
        (std::vector<std::string> {
            "--utf8", "--subject", "Grüße aus 東京", "--body", "\r\nÖffne die Datei 🌍.", "--attach", path }));
    // This is the copy the script made while it ran, so it shows that the file was complete before
    // the program was started.
    const std::string attachment = read(record / "attachment");
    EXPECT_EQ(attachment.rfind(kHeader, 0), 0u);
    EXPECT_TRUE(openViewText(attachment, arena->root));
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), -122.5);
    // Unpredictable, private, and kept for the mail client until the next start.
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(platform::temporaryFolder()));
    EXPECT_EQ(fs::path(path).filename().string().rfind("~OV", 0), 0u);
    EXPECT_EQ(fs::path(path).extension(), ".mwa");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(boxes.empty());
    // A foreign file in the same folder has to survive the sweep, while the attachment sent above
    // goes.
    std::ofstream(fs::path(platform::temporaryFolder()) / "other.tmp") << "x";
    sweepMailAttachments();
    EXPECT_EQ(attachments(), std::vector<std::string> { "other.tmp" });
    // The next mail goes out.
    ASSERT_TRUE(sender->sendView(arena->root));
    EXPECT_TRUE(sender->finish(ended()));
    EXPECT_FALSE(sender->finish(nullptr));
}

TEST_F(MailTest, ASnapshotMailAttachesAJpegCalledPlaceJpg)
{
    setUiFrameCaptureFactory([](igVisualContext*) { return std::make_unique<FixedCapture>(); });
    // This name does not reach the mail: the title is place.jpg whatever it says, and its .bmp
    // ending does not choose the format.
    setText(u"send.imgPlaceName", u"Snapshot.bmp");
    setText(u"send.imgSubject", u"Ansicht");
    ASSERT_TRUE(sender->sendView(arena->root));
    EXPECT_EQ(sender->inFlight()->attachmentTitle, "place.jpg");
    EXPECT_EQ(sender->inFlight()->messageType, "");
    EXPECT_EQ(fs::path(sender->inFlight()->attachmentPath).extension(), ".jpg");
    EXPECT_TRUE(sender->finish(ended()));
    // A JPEG file starts with the bytes FF D8 FF, so the content is checked and not just the
    // file's extension.
    EXPECT_EQ(read(record / "attachment").substr(0, 3), "\xFF\xD8\xFF");
    // Index 2 is the text after "--subject" and index 4 the text after "--body".
    EXPECT_EQ(arguments().at(2), "Ansicht");
}

TEST_F(MailTest, APlaceMailCarriesItsNoteAndItsView)
{
    mwValue* place = makePlace("[description] \"Golden||Gate\"");
    setPlaceView(place);
    ASSERT_TRUE(sender->sendPlace(arena->root, place, u"Brücke"));
    EXPECT_EQ(sender->inFlight()->messageType, "text/html;charset=UTF-8");
    EXPECT_TRUE(sender->finish(ended()));
    EXPECT_EQ(arguments().at(2), "Brücke");
    // The place has no link, so the note ends with the blank line that follows a description.
    EXPECT_EQ(arguments().at(4), "Golden\r\nGate\r\n\r\n");
    expectFlownTo(read(record / "attachment"), kExampleView);
}

TEST_F(MailTest, RefusedAndFailedMailsLeaveNoAttachment)
{
    // One reason for refusal per row. The locked row has a working mode and a capture, so the lock
    // alone stops it; it is also the one row where the user gets no message.
    struct Row {
        const char* name;
        int mode;
        bool lock;
        bool capture;
        bool box;
    };
    const Row rows[] = {
        { "locked", 1, true, true, false },
        { "a mode without an attachment", 2, false, true, true },
        { "a negative mode", -1, false, true, true },
        { "no captured frame", 0, false, false, true },
    };
    for (const Row& row : rows) {
        boxes.clear();
        value(u"send.mode")->setInt(row.mode);
        value(u"gui.lockEmail")->setBool(row.lock);
        // Drops the cached capture before the factory changes. Otherwise the last row, which
        // expects no frame, could still be served by the capture of an earlier row.
        destroyUiApplication();
        if (row.capture)
            setUiFrameCaptureFactory([](igVisualContext*) { return std::make_unique<FixedCapture>(); });
        else
            setUiFrameCaptureFactory({});
        EXPECT_FALSE(sender->sendView(arena->root)) << row.name;
        EXPECT_FALSE(sender->busy()) << row.name;
        ASSERT_EQ(boxes.size(), row.box ? 1u : 0u) << row.name;
        if (row.box) {
            EXPECT_EQ(boxes[0].caption, u"E-mail") << row.name;
            // Just the start of the text is compared, as the reason that follows differs from case
            // to case.
            EXPECT_EQ(boxes[0].text.rfind(u"The e-mail could not be prepared or sent. ", 0), 0u) << row.name;
        }
        EXPECT_TRUE(attachments().empty()) << row.name;
    }
    // The script creates this file as its first step, so its absence shows that the mail program
    // was never started.
    EXPECT_FALSE(fs::exists(record / "args"));
}

TEST_F(MailTest, WithoutAMailProgramNothingIsSentAndTheUserIsTold)
{
    // The folder "empty" is never created, so a search along this PATH finds no program at all.
    testsupport::ScopedEnv path("PATH", (top / "empty").string());
    value(u"send.mode")->setInt(1);
    // Sending still reports success: that the program is missing comes out on the mail thread and
    // arrives as the request's result.
    ASSERT_TRUE(sender->sendView(arena->root));
    MailRequest* request = ended(); // the end comes all the same
    EXPECT_EQ(request->result, kMailProgramMissing);
    // The message waits for finish(), so it is shown from the test's thread and not from the mail
    // thread.
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(sender->finish(request));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"xdg-email"), std::u16string::npos);
    EXPECT_TRUE(attachments().empty());
}

TEST_F(MailTest, AFailingMailProgramLeavesNoAttachment)
{
    testsupport::ScopedEnv exit("MAIL_EXIT", "4");
    value(u"send.mode")->setInt(1);
    ASSERT_TRUE(sender->sendView(arena->root));
    MailRequest* request = ended();
    EXPECT_EQ(request->result, 4);
    // True means that the request was taken back, not that the mail went out: the program's status
    // 4 stands in the result, and here no box is shown for it.
    EXPECT_TRUE(sender->finish(request));
    // After a successful mail the file stays for the mail client; after a failure it is removed.
    EXPECT_TRUE(attachments().empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MailTest, ASenderGoingAwayJoinsItsMailThread)
{
    value(u"send.mode")->setInt(1);
    ASSERT_TRUE(sender->sendView(arena->root));
    // Waiting here makes sure the program has written its arguments before the sender goes. The
    // returned request is left unfinished on purpose.
    ended();
    sender.reset(); // joins and frees the request the end never reached
    EXPECT_EQ(arguments().size(), 7u);
}

} // namespace
