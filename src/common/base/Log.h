// The two log channels: the error channel and the notice channel. Each is a
// file, the standard error stream, or absent (null); writing to an absent
// channel does nothing. Every line starts with the seconds since start-up
// ("%f: ").
//
// A message is formatted with its prefix into one buffer, converted to UTF-8
// and written with one stream call, so lines of two threads never interleave.
// logPrintf may be called from any thread; opening and closing happen on the
// main thread while no other thread logs.
#pragma once

#include <cstdarg>

struct LogChannel;

extern LogChannel* gErrorChannel;
extern LogChannel* gNoticeChannel;

// Writes one message; returns the number of characters of the message proper
// (without the prefix), or -1 when the channel is null.
int logPrintf(LogChannel* channel, const char16_t* format, ...);
int logPrintfV(LogChannel* channel, const char16_t* format, va_list args);

// Opens the channels from the four log settings (error channel first): a file
// name, "stderr", or null/empty for none. Each choice is announced on standard
// output ("error file %s\n" or "error file = NULL\n", then the same for
// "notice file"). A file is created or truncated; one that cannot be opened
// leaves its channel null. The notice file is unbuffered when logNoBuf is set.
// errNoBuf and logNoBuf also decide flushing after each message until
// setLogFlushSettings hands over the live settings. Channels that were open
// are closed first.
void openLogChannels(const char16_t* errFile, bool errNoBuf, const char16_t* logFile, bool logNoBuf);

// Hands over where the live "flush after every message" settings of the two
// channels are kept; logPrintf reads them directly on every message. Null
// pointers fall back to the values given to openLogChannels.
void setLogFlushSettings(const bool* errNoBuf, const bool* logNoBuf);

// Closes both channels (the standard error stream stays open). Also runs at
// process exit.
void closeLogChannels();
