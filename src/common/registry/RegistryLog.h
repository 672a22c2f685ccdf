// Where the registry's messages go. The registry writes to the error and
// notice log channels and a few messages to standard output; all of them pass
// through one sink so that start-up can route them to the log channels and
// tests can capture them. The default sink writes to the error and notice
// log channels and to standard output.
#pragma once

#include <string>
#include <string_view>

enum class RegistryChannel { Error, Notice, StandardOutput };

using RegistryLogSink = void (*)(RegistryChannel channel, std::u16string_view text, void* context);

// Installs a sink (null restores the default). Thread-safe.
void setRegistryLogSink(RegistryLogSink sink, void* context);

// Sends one message, already formatted, to the sink.
void registryLog(RegistryChannel channel, std::u16string_view text);
// Formats with the project's formatter ("%s" takes a const char16_t*), then sends.
void registryPrintf(RegistryChannel channel, const char16_t* format, ...);
