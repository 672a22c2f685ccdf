#include "ui/Printing.h"

#include "app/UiFacade.h"
#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "platform/print/PdfPage.h"
#include "platform/print/PrintDestinations.h"
#include "platform/win/Dialog.h"
#include "platform/win/Menu.h"
#include "platform/win/Message.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "ui/FrameCap.h"
#include "ui/PrintDialog.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {

constexpr int kAbortTemplate = 148;
constexpr int kErrorCaption = 40045;
constexpr win::UINT kErrorBoxType = win::MB_ICONERROR | win::MB_OK;

// The print in progress: the user's Cancel and the dialog that takes it.
bool gAborted = false;
win::HWND gAbortDialog = nullptr;

intptr_t abortProcedureOfDialog(win::HWND dialog, win::UINT message, win::WPARAM, win::LPARAM)
{
    if (message == win::WM_INITDIALOG) {
        // The dialog only ends through its Cancel: Close would leave the
        // frame disabled.
        if (win::HMENU menu = win::GetSystemMenu(dialog, false))
            win::EnableMenuItem(menu, win::SC_CLOSE, win::MF_BYCOMMAND | win::MF_GRAYED);
        return 1;
    }
    if (message != win::WM_COMMAND)
        return 0;
    gAborted = true;
    if (win::HWND owner = win::GetWindow(dialog, win::GW_OWNER))
        win::EnableWindow(owner, true);
    win::DestroyWindow(dialog);
    gAbortDialog = nullptr;
    return 1;
}

float printMargin()
{
    mwValue* margin = findValue(u"printing.margin");
    return margin != nullptr ? margin->getFloat() : kDefaultPrintMargin;
}

// The floating-point environment as it was before the print: printer
// drivers and dialogs may leave exceptions unmasked or the rounding changed,
// and the renderer must find it as it left it.
class FloatingPointKeeper {
public:
    FloatingPointKeeper() { std::fegetenv(&saved_); }
    void restore() const { std::fesetenv(&saved_); }

private:
    std::fenv_t saved_;
};

void reportFailure(const std::string& reason)
{
    showErrorBox(kPrintFailedMessage, kErrorCaption, kErrorBoxType, { fromUtf8(reason) });
}

// The PDF of one print: made in a private temporary file for a queue, or in a
// temporary file beside the chosen one that replaces it only when complete.
class PrintFile {
public:
    explicit PrintFile(const PrintTarget& target)
        : target_(target)
    {
    }
    ~PrintFile()
    {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    // Reserves the temporary file; false (and why) when it cannot be made.
    bool reserve(std::string& error)
    {
        if (!target_.destination.empty()) {
            if (makeTempFileName(path_, "print", ".pdf"))
                return true;
            path_.clear();
            error = "no temporary file for the page";
            return false;
        }
        std::string pattern = target_.file + ".XXXXXX";
        const int descriptor = mkstemp(pattern.data());
        if (descriptor < 0) {
            error = target_.file + ": " + std::strerror(errno);
            return false;
        }
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
        close(descriptor);
        path_ = pattern;
        return true;
    }
    const std::string& path() const { return path_; }
    // Puts the finished PDF in place of the chosen file.
    bool place(std::string& error)
    {
        const int descriptor = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
        if (descriptor >= 0)
            close(descriptor);
        if (!synced || std::rename(path_.c_str(), target_.file.c_str()) != 0) {
            error = target_.file + ": " + std::strerror(errno);
            return false;
        }
        path_.clear();
        return true;
    }

private:
    const PrintTarget& target_;
    std::string path_;
};

// Steps 5 to 8 around the page: the frame disabled, the abort dialog up,
// both undone at the end unless the user's Cancel did it already.
class AbortScope {
public:
    AbortScope(win::HWND frame, const FloatingPointKeeper& floatingPoint)
        : frame_(frame)
        , floatingPoint_(floatingPoint)
    {
        if (frame_ != nullptr)
            win::EnableWindow(frame_, false);
        gAborted = false;
        gAbortDialog = win::CreateDialogParamW(uiResourceModule(), kAbortTemplate, frame_, abortProcedureOfDialog, 0);
        if (gAbortDialog != nullptr)
            win::ShowWindow(gAbortDialog, win::SW_SHOW);
    }
    ~AbortScope()
    {
        if (!gAborted) {
            if (frame_ != nullptr)
                win::EnableWindow(frame_, true);
            if (gAbortDialog != nullptr)
                win::DestroyWindow(gAbortDialog);
            gAbortDialog = nullptr;
        }
        floatingPoint_.restore();
    }
    AbortScope(const AbortScope&) = delete;
    AbortScope& operator=(const AbortScope&) = delete;

private:
    win::HWND frame_;
    const FloatingPointKeeper& floatingPoint_;
};

// Makes and delivers the page; false with the reason in `error`, true also
// when the user aborted.
bool sendPage(const PrintTarget& target, const uint32_t* pixels, int width, int height, const PrintServices& services,
    std::string& error)
{
    const PrintPlacement place = fitOnPage(target.page, width, height, printMargin());
    if (place.width <= 0 || place.height <= 0) {
        error = "the page has no room for the picture";
        return false;
    }
    const std::string jpeg = encodeSnapshotJpeg(pixels, width, height);
    if (jpeg.empty()) {
        error = "the picture could not be compressed";
        return false;
    }
    PrintFile file(target);
    if (!file.reserve(error))
        return false;
    platform::PdfPage page(target.page);
    if (!page.begin(file.path(), kPrintDocumentName)) {
        error = "the page could not be started in " + file.path();
        return false;
    }
    if (!printAbortProcedure())
        return true;
    if (!page.drawImage(pixels, width, height, jpeg, place.x, place.y, place.width, place.height) || !page.finish()) {
        error = "the page could not be written";
        return false;
    }
    if (!printAbortProcedure())
        return true;
    if (target.destination.empty())
        return file.place(error);
    const int job = services.submit ? services.submit(target.destination, file.path(), kPrintDocumentName, error) : 0;
    if (job <= 0) {
        if (error.empty())
            error = "the printer " + target.destination + " took no job";
        return false;
    }
    // A Cancel pressed while the job went out takes it back.
    if (!printAbortProcedure() && services.cancel)
        services.cancel(target.destination, job);
    return true;
}

} // namespace

PrintPlacement fitOnPage(const platform::PrinterPage& page, int width, int height, float marginMillimetres)
{
    if (width <= 0 || height <= 0 || page.horzSize <= 0 || page.vertSize <= 0 || page.physicalWidth <= 0
        || page.physicalHeight <= 0)
        return {};
    const float pixelsPerMmX = float(page.horzRes) / float(page.horzSize);
    const float pixelsPerMmY = float(page.vertRes) / float(page.vertSize);
    const int offsetX = int(int64_t(page.horzRes) * page.physicalOffsetX / page.physicalWidth);
    const int offsetY = int(int64_t(page.vertRes) * page.physicalOffsetY / page.physicalHeight);
    const int marginX = int(marginMillimetres * pixelsPerMmX);
    const int marginY = int(marginMillimetres * pixelsPerMmY);
    const int left = std::max(offsetX, marginX), top = std::max(offsetY, marginY);
    const int areaWidth = page.horzRes - 2 * left, areaHeight = page.vertRes - 2 * top;
    if (areaWidth <= 0 || areaHeight <= 0)
        return {};
    float scale = float(areaWidth) / float(width);
    float shiftX = 0, shiftY = 0;
    if (float(height) * scale > float(areaHeight)) {
        scale = float(areaHeight) / float(height);
        shiftX = (float(areaWidth) - scale * float(width)) / 2;
    } else {
        shiftY = (float(areaHeight) - float(height) * scale) / 2;
    }
    return { int(float(left) + shiftX), int(float(top) + shiftY), int(scale * float(width)),
        int(scale * float(height)) };
}

bool printPicture(win::HWND frame, const uint32_t* pixels, int width, int height, const PrintServices& services)
{
    // Without a picture nothing is shown at all.
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    const FloatingPointKeeper floatingPoint;
    std::optional<PrintTarget> target = services.chooseTarget ? services.chooseTarget(frame) : std::nullopt;
    floatingPoint.restore();
    if (!target)
        return true;
    std::string error;
    bool printed;
    {
        AbortScope scope(frame, floatingPoint);
        printed = sendPage(*target, pixels, width, height, services, error);
    }
    // The box comes once the frame is enabled again: it is the box's owner.
    if (!printed)
        reportFailure(error);
    return printed;
}

win::HWND printAbortDialog()
{
    return gAbortDialog;
}

bool printAbortProcedure()
{
    win::MSG message;
    while (!gAborted && win::PeekMessage(&message, nullptr, 0, 0, win::PM_REMOVE)) {
        if (message.message == win::WM_QUIT) {
            // The main loop's to take: put back and stop pumping.
            win::PostQuitMessage(int(message.wParam));
            break;
        }
        if (gAbortDialog != nullptr && win::IsDialogMessageW(gAbortDialog, &message))
            continue;
        win::TranslateMessage(&message);
        win::DispatchMessage(&message);
    }
    return !gAborted;
}

PrintServices systemPrintServices()
{
    PrintServices services;
    services.chooseTarget = runPrintSetupDialog;
    services.submit = platform::submitPrintJob;
    services.cancel = platform::cancelPrintJob;
    return services;
}

} // namespace ui
