/*
 * Sends reports through igReportHandler and checks what is printed, on which stream, and what
 * answer the caller gets. Most tests call the default handler directly while both output streams
 * are captured; others install a recording handler or a scripted source of answers. The level,
 * handler, answer source and environment variable are shared by the whole process, so the fixture
 * resets them before and after each test. Configuration is tested by filling a registry and
 * handing it to configure.
 */
#include "KitFixture.h"

#include "kit/core/igRegistry.h"
#include "kit/core/igReport.h"

#include <cstdlib>
#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Lives outside the fixture because the answer source is a plain function without a user argument.
// The fixture does not reset it, so a test sets it before each use.
igReportHandler::BoxAnswer scriptedAnswer = igReportHandler::BoxAnswer::Ignore;
std::string lastBoxText;

// Keeps the text it was shown, so that a test can check how the question was worded and cut.
igReportHandler::BoxAnswer answerFromScript(const char*, const char* boxText)
{
    lastBoxText = boxText;
    return scriptedAnswer;
}

class ReportTest : public KitFixture {
protected:
    // Runs after the base set-up, so each test begins with default settings whatever that did to
    // them.
    void SetUp() override
    {
        KitFixture::SetUp();
        unsetenv("OV3D_REPORT_ANSWER");
        igReportHandler::reset();
        igReportHandler::setAnswerSource(nullptr);
    }
    void TearDown() override
    {
        unsetenv("OV3D_REPORT_ANSWER");
        igReportHandler::reset();
        igReportHandler::setAnswerSource(nullptr);
        KitFixture::TearDown();
    }
    // Runs one report through the default handler; its answer and outputs.
    struct Outcome {
        int answer;
        std::string out;
        std::string err;
    };
    // Calls the default handler itself, so the result does not depend on which handler is
    // installed.
    static Outcome run(int type, const char* text)
    {
        CaptureStdout();
        CaptureStderr();
        int answer = igReportHandler::defaultHandler(type, text);
        std::string out = GetCapturedStdout();
        return { answer, out, GetCapturedStderr() };
    }
};

TEST_F(ReportTest, LevelSelectsWhatIsPrintedAndWhere)
{
    struct Case {
        int level;
        int type;
        const char* out;
        const char* err;
    };
    // A report is printed if its type number is not above the level. The same comparison holds for
    // unknown numbers: -3 passes level 4 and goes to the error stream, 7 passes level 9 and goes
    // to standard output.
    const Case cases[] = {
        { 4, IG_REPORT_DETAIL, "", "" },
        { 5, IG_REPORT_DETAIL, "DETAIL: text\n", "" },
        { 4, IG_REPORT_INFO, "INFO: text\n", "" },
        { 4, IG_REPORT_NOTICE, "NOTICE: text\n", "" },
        { 4, IG_REPORT_WARNING, "", "WARNING: text\n" },
        { 1, IG_REPORT_WARNING, "", "" },
        { 1, IG_REPORT_ERROR, "", "ERROR: text\n" },
        { 0, IG_REPORT_INTERNAL_ERROR, "", "INTERNAL ERROR: text\n" },
        { 4, -3, "", "UNKNOWN: text\n" },
        { 9, 7, "UNKNOWN: text\n", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " type " << c.type);
        igReportHandler::setLevel(c.level);
        Outcome outcome = run(c.type, "text");
        // With no answer source and no environment answer, even errors let the program continue.
        EXPECT_EQ(outcome.answer, IG_REPORT_CONTINUE);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST_F(ReportTest, QuestionAnswersComeFromTheSourceThenTheEnvironment)
{
    EXPECT_EQ(run(IG_REPORT_ERROR, "x").answer, IG_REPORT_CONTINUE); // nothing set: Ignore
    setenv("OV3D_REPORT_ANSWER", "retry", 1);
    // Warnings ask for an answer as well, and "retry" is passed back as a break.
    EXPECT_EQ(run(IG_REPORT_WARNING, "x").answer, IG_REPORT_BREAK);

    igReportHandler::setAnswerSource(&answerFromScript);
    // The environment still says "retry" here, so getting "continue" shows that the source is
    // asked first.
    scriptedAnswer = igReportHandler::BoxAnswer::Ignore;
    EXPECT_EQ(run(IG_REPORT_ERROR, "x").answer, IG_REPORT_CONTINUE);
    scriptedAnswer = igReportHandler::BoxAnswer::Retry;
    // The text is longer than the box allows. Only the report text is cut to the limit; the title
    // before it and the instructions after it stay whole.
    EXPECT_EQ(run(IG_REPORT_ERROR, std::string(2000, 'y').c_str()).answer, IG_REPORT_BREAK);
    EXPECT_EQ(lastBoxText,
        "ERROR:\n" + std::string(igReportHandler::kBoxTextLimit, 'y')
            + "\n\nPress Abort to exit the program.\nPress Retry to enter debugger.\nPress Ignore to continue.");
}

TEST_F(ReportTest, AbortExitsWith255AfterFlushingTheErrorOutput)
{
    setenv("OV3D_REPORT_ANSWER", "abort", 1);
    // The exit happens in a child process, so the test program goes on. The message is looked for
    // in the child's error output, which fails if the text is still in a buffer when it exits.
    EXPECT_EXIT(igReportError("broken %d", 7), testing::ExitedWithCode(255), "ERROR: broken 7");
}

TEST_F(ReportTest, ConfigureReadsTheLevelNameExactly)
{
    struct Case {
        const char* stored; // null: no value
        int level;
    };
    // A name in the wrong case or with a trailing blank is not recognised, and the level stays at
    // the default 4, as it does with no value.
    const Case cases[] = {
        { "kDetail", 5 },
        { "kNotice", 3 },
        { "kError", 1 },
        { "kinfo", 4 },
        { "kDetail ", 4 },
        { nullptr, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "<none>");
        igRegistry* registry = igRegistry::create();
        if (c.stored != nullptr)
            registry->setString(igRegistry::CORE, "defaultReportLevel", c.stored);
        // Without this reset the level of the row before would remain: "kinfo" follows "kError"
        // and would find 1 instead of 4.
        igReportHandler::reset();
        igReportHandler::configure(registry);
        EXPECT_EQ(igReportHandler::getLevel(), c.level);
        registry->release();
    }
}

TEST_F(ReportTest, ConfigureReadsTheAssertSwitch)
{
    igRegistry* registry = igRegistry::create();
    registry->setBool(igRegistry::CORE, "assertOnErrors", false);
    igReportHandler::configure(registry);
    EXPECT_FALSE(igReportHandler::getAssertOnErrors());
    // With the key gone the switch returns to true, although the last call had set it to false.
    registry->clear();
    igReportHandler::configure(registry);
    EXPECT_TRUE(igReportHandler::getAssertOnErrors());
    registry->release();
}

std::string handedText;
int handedType = -1;
// Copies the text rather than keeping the pointer, which need not stay valid after the call. The
// return value 2 must reach the caller of the report unchanged.
int recordingHandler(int type, const char* text)
{
    handedType = type;
    handedText = text;
    return 2;
}

TEST_F(ReportTest, ReportsReachTheInstalledHandlerFormattedAndCut)
{
    igReportHandler::setHandler(&recordingHandler);
    EXPECT_EQ(igReportWarning("%s-%d", "w", 3), 2);
    EXPECT_EQ(handedType, IG_REPORT_WARNING);
    EXPECT_EQ(handedText, "w-3");
    EXPECT_EQ(igReportError("%s", std::string(5000, 'e').c_str()), 2);
    // The capacity includes the terminator, so one character fewer remains.
    EXPECT_EQ(handedText.size(), size_t(igReportHandler::kReportCapacity - 1));

    igReportHandler::setHandler(nullptr);
    // With no handler the report goes nowhere, and the caller is told to continue.
    EXPECT_EQ(igReportError("dropped"), IG_REPORT_CONTINUE);
    igReportHandler::reset();
    EXPECT_EQ(igReportHandler::getHandler(), &igReportHandler::defaultHandler);
}

TEST_F(ReportTest, OutputKeepsThe511FirstCharacters)
{
    // 600 characters are more than the output buffer holds, so the end is dropped.
    std::string longText(600, 'p');
    CaptureStdout();
    igPrintf("%s", longText.c_str());
    EXPECT_EQ(GetCapturedStdout(), longText.substr(0, igReportHandler::kOutputCapacity - 1));
    CaptureStderr();
    igPrintError("%s|%d", "short", 5);
    // The text arrives without a report prefix or an added line end, unlike the output of the
    // default handler.
    EXPECT_EQ(GetCapturedStderr(), "short|5");
}

} // namespace
