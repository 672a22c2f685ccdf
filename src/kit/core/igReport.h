// The kit's one report path and its two output functions. A report (type and
// printf-style text) goes to the installed handler, which filters by level and
// prints it; for errors and warnings the default handler asks whether to exit,
// break or continue. The question never blocks: the answer comes from a source
// the UI installs, else from $OV3D_REPORT_ANSWER ("abort", "retry" or
// "ignore"), else it is Ignore. No locks: reports are made on the kit's thread.
#pragma once

#include <cstdarg>

class igFile;
class igRegistry;

// Report types, most severe first.
enum igReportType : int {
    IG_REPORT_INTERNAL_ERROR = 0,
    IG_REPORT_ERROR = 1,
    IG_REPORT_WARNING = 2,
    IG_REPORT_NOTICE = 3,
    IG_REPORT_INFO = 4,
    IG_REPORT_DETAIL = 5,
};

// What a report site does with a handler's answer: break into the debugger,
// silence the site for the rest of the run, or carry on.
enum igReportAnswer : int { IG_REPORT_CONTINUE = 0, IG_REPORT_BREAK = 1, IG_REPORT_SILENCE = 2 };

// Report of type 1 or 2; the handler's answer.
int igReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int igReportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Normal and error output: formatted texts are cut to kOutputCapacity - 1
// characters and written to the kit's output (or error) file when one is set,
// and to standard output (or standard error).
void igPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void igPrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void igFlushOutput();
void igFlushErrorOutput();
// Replace the file that also receives normal or error output, keeping a
// counted reference; null removes it. Answer the new file.
igFile* igSetOutputFile(igFile* file);
igFile* igSetErrorFile(igFile* file);

namespace igReportHandler {

using Handler = int (*)(int type, const char* text);

// The choices of the question asked for errors and warnings.
enum class BoxAnswer { Abort, Retry, Ignore };
// Answers the question; the box text names the report and its choices.
using AnswerSource = BoxAnswer (*)(const char* caption, const char* boxText);

constexpr int kDefaultLevel = IG_REPORT_INFO;
// Room for one formatted report, terminating NUL included; longer texts are cut.
constexpr int kReportCapacity = 4096;
// Room for one output text, terminating NUL included.
constexpr int kOutputCapacity = 512;
// The report text shown in the question is cut to this many characters.
constexpr int kBoxTextLimit = 900;

// Formats and passes the report to the installed handler; 0 without one.
int internalReportHandling(int type, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
// Drops reports above the level, prints the rest, asks for errors and
// warnings. Abort flushes the error output and exits with code 255.
int defaultHandler(int type, const char* text);
// The label printed for a type ("UNKNOWN" outside 0 .. 5).
const char* getLabel(int type);

// Reads CORE "assertOnErrors" and "defaultReportLevel" from registry (no-op
// for null); an unknown level name leaves the level as it is.
void configure(igRegistry* registry);
// Default handler, default level.
void reset();

void setHandler(Handler handler);
Handler getHandler();
void setLevel(int level);
int getLevel();
bool getAssertOnErrors();
// Null falls back to the environment and then to Ignore. For tests only:
// the program keeps null.
void setAnswerSource(AnswerSource source);

} // namespace igReportHandler
