// E-mail as the running program sends it: the main loop's e-mail request
// captures the frame and the main frame hands the mail to the desktop's
// mail program, here a fake xdg-email first on PATH that records its
// arguments and copies the attachment it was given. The attachment stays
// for the mail client after the program has ended; the next start sweeps it.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace programrun;

constexpr char kFakeMailProgram[] = "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$MAIL_RECORD/args\"\n"
                                    "for a in \"$@\"; do last=\"$a\"; done\n"
                                    "cp \"$last\" \"$MAIL_RECORD/attachment\"\n";

class MailRun : public ProgramRun {
protected:
    MailRun()
    {
        fs::create_directories(bin);
        fs::create_directories(record);
        fs::create_directories(temporary);
        std::ofstream(bin / "xdg-email") << kFakeMailProgram;
        fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    }

    std::map<std::string, std::string> environment() const
    {
        const char* path = std::getenv("PATH");
        return { { "PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin") },
            { "MAIL_RECORD", record.string() }, { "TMPDIR", temporary.string() } };
    }
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> list;
        const std::string all = readText(record / "args");
        for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            list.push_back(all.substr(start, end - start));
        return list;
    }
    // Sends one mail from a fresh start and ends the program in order.
    void mailFromAStart(const std::string& mode)
    {
        fs::remove(record / "args");
        Program program(top, { "-userRequest", "4", "-send.mode", mode }, environment());
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(waitUntil(record, [&] { return fs::exists(record / "args") || !program.running(); })
            && fs::exists(record / "args"))
            << program.errors();
        // The attachment was there while the mail program ran.
        ASSERT_TRUE(waitUntil(record, [&] { return fs::exists(record / "attachment") || !program.running(); }));
        expectOrderedShutdown(program);
        log = program.log();
        errors = program.errors();
    }
    // The attachments left in the program's private temporary folder.
    std::vector<fs::path> leftAttachments() const
    {
        std::vector<fs::path> left;
        for (const auto& folder : fs::directory_iterator(temporary))
            for (const auto& entry : fs::directory_iterator(folder.path()))
                left.push_back(entry.path());
        return left;
    }

    fs::path bin = top / "bin";
    fs::path record = top / "record";
    fs::path temporary = top / "tmp";
    std::string log;
    std::string errors;
};

TEST_F(MailRun, TheEmailRequestMailsTheViewAndThenASnapshot)
{
    mailFromAStart("1");
    if (HasFatalFailure())
        return;
    std::vector<std::string> sent = arguments();
    ASSERT_EQ(sent.size(), 7u) << errors;
    EXPECT_EQ(sent[0], "--utf8");
    EXPECT_EQ(sent[1], "--subject");
    EXPECT_EQ(sent[2], "Quorvex Placemark(tm)");
    EXPECT_EQ(sent[5], "--attach");
    const fs::path firstAttachment = sent[6];
    EXPECT_EQ(firstAttachment.extension(), ".mwa");
    EXPECT_EQ(firstAttachment.filename().string().rfind("~OV", 0), 0u);

    // The view file holds the view the program showed (it stood still to the end).
    const std::string file = readText(record / "attachment");
    EXPECT_EQ(file.rfind("# This is an Quorvex MWA file. The contents are automatically\r\n", 0), 0u) << file;
    const size_t line = file.find("[autopilot] { \t");
    ASSERT_NE(line, std::string::npos) << file;
    double longitude = NAN, latitude = NAN, height = NAN, heading = NAN, tilt = NAN;
    ASSERT_EQ(std::sscanf(file.c_str() + line, "[autopilot] { \t%lf\t%lf\t%lf\t%lf\t%lf }", &longitude, &latitude,
                  &height, &heading, &tilt),
        5)
        << file;
    EXPECT_EQ(file.substr(file.size() - 4), " }\r\n");
    double exitLongitude = NAN, exitLatitude = NAN;
    const size_t at = log.find("the view at exit: ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(
        std::sscanf(log.c_str() + at, "the view at exit: longitude %lf latitude %lf", &exitLongitude, &exitLatitude),
        2);
    EXPECT_NEAR(longitude, exitLongitude, 1e-5);
    EXPECT_NEAR(latitude, exitLatitude, 1e-5);
    EXPECT_GT(height, 0.0);
    // Kept for the mail client after the program ended.
    EXPECT_TRUE(fs::exists(firstAttachment));

    // The next start sweeps it; its snapshot mail attaches a JPEG of the frame.
    mailFromAStart("0");
    if (HasFatalFailure())
        return;
    sent = arguments();
    ASSERT_EQ(sent.size(), 7u) << errors;
    EXPECT_EQ(sent[2], "Quorvex Screen Snapshot");
    EXPECT_EQ(fs::path(sent[6]).extension(), ".jpg");
    EXPECT_EQ(readText(record / "attachment").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_FALSE(fs::exists(firstAttachment));
    EXPECT_EQ(leftAttachments(), std::vector<fs::path> { fs::path(sent[6]) });
}

} // namespace
