/*
 * Formats reports and routes them to one installed handler, and carries the kit's normal and error
 * output. igReportError and igReportWarning pass their arguments to internalReportHandling, which
 * builds the text and calls the handler; defaultHandler filters by level, prints through igPrintf
 * or igPrintError and may ask for a decision. The handler's answer travels back to the report
 * site, which acts on it. Handler, level, answer source and output files live in one shared state,
 * which configure can adjust from the registry.
 */
#include "kit/core/igReport.h"

#include "kit/core/igFile.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igStringObj.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct ReportState {
    igReportHandler::Handler handler = &igReportHandler::defaultHandler;
    int level = igReportHandler::kDefaultLevel;
    bool assertOnErrors = true;
    igReportHandler::AnswerSource answerSource = nullptr;
    igFile* outputFile = nullptr; // counted
    igFile* errorFile = nullptr; // counted
};

// The state is built on the first call, so a report made while other globals are still being
// constructed finds it ready.
ReportState& state()
{
    static ReportState reportState;
    return reportState;
}

// Indexed by report type, so the order must follow igReportType; getLabel checks the range first.
const char* const kLabels[] = { "INTERNAL ERROR", "ERROR", "WARNING", "NOTICE", "INFO", "DETAIL" };

struct LevelName {
    const char* name;
    int level;
};
// configure compares these names exactly, case included.
const LevelName kLevelNames[] = { { "kDetail", IG_REPORT_DETAIL }, { "kInfo", IG_REPORT_INFO },
    { "kNotice", IG_REPORT_NOTICE }, { "kWarning", IG_REPORT_WARNING }, { "kError", IG_REPORT_ERROR } };

const char* const kBoxCaption = "Zoredoz Report Handler";
const char* const kAnswerVariable = "OV3D_REPORT_ANSWER";
// A process exit code is 8 bits: exit(-1) ends with 255.
constexpr int kAbortExitCode = -1;

igReportHandler::BoxAnswer askUser(const char* boxText)
{
    using igReportHandler::BoxAnswer;
    if (ReportState& s = state(); s.answerSource != nullptr)
        return s.answerSource(kBoxCaption, boxText);
    // An installed source takes precedence and the variable is then not read. Only the exact words
    // "abort" and "retry" have an effect; other text ends as Ignore.
    if (const char* scripted = std::getenv(kAnswerVariable)) {
        if (std::strcmp(scripted, "abort") == 0)
            return BoxAnswer::Abort;
        if (std::strcmp(scripted, "retry") == 0)
            return BoxAnswer::Retry;
    }
    return BoxAnswer::Ignore;
}

// Formats into a buffer of kOutputCapacity bytes and writes it to file (when
// set) and stream: texts longer than the buffer keep their first
// kOutputCapacity - 1 characters. The terminating NUL never reaches the file.
void writeOutput(igFile* file, FILE* stream, const char* format, va_list arguments)
{
    char buffer[igReportHandler::kOutputCapacity];
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0)
        return;
    // vsnprintf returns the length the full text would have had, not what fits. A text of 600
    // characters must therefore be limited to the 511 that are really in the buffer.
    if (file != nullptr)
        file->write(buffer, 1, std::min(static_cast<size_t>(length), sizeof buffer - 1));
    std::fputs(buffer, stream);
}

// The new file gains its reference before the old one loses its own. In the other order, setting
// the same file again could destroy it in between.
igFile* replaceFile(igFile*& slot, igFile* file)
{
    igAddRef(file);
    igRelease(slot);
    slot = file;
    return file;
}

} // namespace

int igReportError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int answer = igReportHandler::internalReportHandling(IG_REPORT_ERROR, format, arguments);
    va_end(arguments);
    return answer;
}

int igReportWarning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int answer = igReportHandler::internalReportHandling(IG_REPORT_WARNING, format, arguments);
    va_end(arguments);
    return answer;
}

void igPrintf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeOutput(state().outputFile, stdout, format, arguments);
    va_end(arguments);
}

void igPrintError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeOutput(state().errorFile, stderr, format, arguments);
    va_end(arguments);
}

void igFlushOutput()
{
    if (igFile* file = state().outputFile)
        file->flush();
    std::fflush(stdout);
}

void igFlushErrorOutput()
{
    if (igFile* file = state().errorFile)
        file->flush();
    std::fflush(stderr);
}

igFile* igSetOutputFile(igFile* file)
{
    return replaceFile(state().outputFile, file);
}

igFile* igSetErrorFile(igFile* file)
{
    return replaceFile(state().errorFile, file);
}

namespace igReportHandler {

int internalReportHandling(int type, const char* format, va_list arguments)
{
    Handler handler = state().handler;
    // A null handler switches reporting off: nothing is formatted or printed.
    if (handler == nullptr)
        return IG_REPORT_CONTINUE;
    // A block per report, so a report made while handling one does not
    // overwrite its text.
    std::unique_ptr<char[]> text(new (std::nothrow) char[kReportCapacity]);
    // igPrintf formats into a stack buffer, so this message needs no block of its own. The handler
    // is bypassed and the site is told to break.
    if (text == nullptr) {
        igPrintf("OUT OF MEMORY: igReportHandler::internalReportHandling().\n");
        igFlushOutput();
        return IG_REPORT_BREAK;
    }
    std::vsnprintf(text.get(), kReportCapacity, format, arguments);
    // The block is freed on return, so a handler that needs the text later must copy it.
    return handler(type, text.get());
}

const char* getLabel(int type)
{
    if (type < 0 || type > IG_REPORT_DETAIL)
        return "UNKNOWN";
    return kLabels[type];
}

int defaultHandler(int type, const char* text)
{
    // Lower numbers are more severe. At the default level of 4 only type 5 is dropped; at level 1
    // a warning is dropped too, without its question.
    if (type > state().level)
        return IG_REPORT_CONTINUE;
    const char* label = getLabel(type);
    if (type > IG_REPORT_WARNING) {
        igPrintf("%s: %s\n", label, text);
        igFlushOutput();
        return IG_REPORT_CONTINUE;
    }
    igPrintError("%s: %s\n", label, text);
    // The longest label takes 14 characters, the report text at most 900 and the fixed wording 93,
    // which makes 1007 plus the NUL, so the choices at the end are not cut off. Raising
    // kBoxTextLimit means enlarging this buffer.
    char boxText[1024];
    std::snprintf(boxText, sizeof boxText,
        "%s:\n%.*s\n\nPress Abort to exit the program.\nPress Retry to enter debugger.\nPress Ignore to continue.",
        label, kBoxTextLimit, text);
    switch (askUser(boxText)) {
    case BoxAnswer::Abort:
        // Must come before the exit, which does not return.
        igFlushErrorOutput();
        std::exit(kAbortExitCode);
    case BoxAnswer::Retry:
        return IG_REPORT_BREAK;
    case BoxAnswer::Ignore:
        break;
    }
    return IG_REPORT_CONTINUE;
}

// The two settings treat a missing value differently: assertOnErrors goes back to true, while the
// level keeps its current value. The registry itself is not changed, since no default is stored.
void configure(igRegistry* registry)
{
    if (registry == nullptr)
        return;
    ReportState& s = state();
    registry->getBool(igRegistry::CORE, "assertOnErrors", &s.assertOnErrors, true, false);
    igStringObj* levelName = igStringObj::create();
    if (levelName == nullptr)
        return;
    if (registry->getString(igRegistry::CORE, "defaultReportLevel", levelName, "", false)) {
        const char* name = levelName->getBuffer() != nullptr ? levelName->getBuffer() : "";
        for (const LevelName& entry : kLevelNames) {
            if (std::strcmp(name, entry.name) == 0)
                s.level = entry.level;
        }
    }
    levelName->release();
}

// Leaves the answer source, the output files and assertOnErrors as they are.
void reset()
{
    state().handler = &defaultHandler;
    state().level = kDefaultLevel;
}

void setHandler(Handler handler)
{
    state().handler = handler;
}

Handler getHandler()
{
    return state().handler;
}

void setLevel(int level)
{
    state().level = level;
}

int getLevel()
{
    return state().level;
}

bool getAssertOnErrors()
{
    return state().assertOnErrors;
}

void setAnswerSource(AnswerSource source)
{
    state().answerSource = source;
}

} // namespace igReportHandler
