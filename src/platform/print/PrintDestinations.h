// The printers of the CUPS server (cupsServer(): CUPS_SERVER, the client
// configuration or the local scheduler): their names, their default media as
// a PrinterPage, and jobs sent to and cancelled on them. Every call talks to
// the server and may block for its answer; main thread (CUPS keeps its
// connection per thread). Without a server the list is empty and every job
// fails, with the server's reason in `error`.
#pragma once

#include "platform/print/PrinterPage.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PrintDestination {
    std::string name; // the queue's name; "name/instance" for an instance
    std::string description; // printer-info, or the name when it has none
    bool isDefault = false;
};

// The server's destinations, the default first.
std::vector<PrintDestination> listPrintDestinations();

// The destination's default media at kPrinterDpi; none when the destination
// is unknown or reports no usable media.
std::optional<PrinterPage> destinationPage(const std::string& name);

// Sends the PDF at `path` to the destination under `title`. The job's id, or
// 0 with the reason in `error`.
int submitPrintJob(const std::string& name, const std::string& path, const std::string& title, std::string& error);

// Cancels the destination's job; false when the server refuses.
bool cancelPrintJob(const std::string& name, int job);

} // namespace platform
