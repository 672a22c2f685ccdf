// Where the registry's messages go. The registry writes to the error and
// notice log channels and a few messages to standard output; all of them pass
// through one sink so that start-up can route them to the log channels and
// tests can capture them. The default sink writes to the error and notice
// log channels and to standard output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class RegistryChannel { Error, Notice, StandardOutput };

using RegistryLogSink = void (*)(RegistryChannel channel, std::u16string_view text, void* context);

// Installs a sink (null restores the default). Thread-safe.
void setRegistryLogSink(RegistryLogSink sink, void* context);

// Start-up reads the settings files and the command line before the log
// channels can open (the channels are named by those very settings). Between
// holdRegistryLog and releaseRegistryLog the error and notice messages are
// kept instead of sent, the first kMaxHeldRegistryMessages of them, and
// release sends them to the sink in order, then one line counting any that
// were dropped. Standard output is never held. Main thread only.
inline constexpr size_t kMaxHeldRegistryMessages = 1000;
void holdRegistryLog();
void releaseRegistryLog();

// Sends one message, already formatted, to the sink.
void registryLog(RegistryChannel channel, std::u16string_view text);
// Formats with the project's formatter ("%s" takes a const char16_t*), then sends.
void registryPrintf(RegistryChannel channel, const char16_t* format, ...);
