/*
 * Sends one mail at a time by way of the desktop's mail program. sendView and sendPlace fill a
 * MailRequest and write its attachment on the owner's thread, start hands it to runMailProgram on
 * thread_, and the end hook leads back to finish. request_ owns the request and is also the busy
 * mark, so it stays set until the thread has been joined. A failure on the way deletes the
 * attachment, while after a success the file stays for a later sweepMailAttachments.
 */
#include "app/MailSending.h"

#include "app/UiFacade.h"
#include "app/ViewFile.h"
#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/registry/Value.h"
#include "platform/instance/PrivateFolder.h"
#include "platform/win/MessageBox.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace {

constexpr win::UINT kMailStopIcon = win::MB_ICONSTOP;
constexpr char kPlaceMessageType[] = "text/html;charset=UTF-8";
// The snapshot is always called this, whatever root.send.imgPlaceName holds.
constexpr char kSnapshotTitle[] = "place.jpg";
constexpr int kMailSnapshotMode = 0;
constexpr int kMailViewFileMode = 1;

// A missing root, a missing setting, one that is not a string and a null string all give an empty
// text, so callers need no check of their own.
std::string mailSettingText(mwValue* root, const char16_t* path)
{
    mwValue* value = root != nullptr ? root->find(path) : nullptr;
    const char16_t* text = value != nullptr && value->kind() == mwKind::String ? value->getString() : nullptr;
    return text != nullptr ? toUtf8(text) : std::string();
}

std::string placeText(mwValue* place, const char16_t* name)
{
    mwValue* value = place->find(name);
    const char16_t* text = value != nullptr && value->kind() == mwKind::String ? value->getString() : nullptr;
    return text != nullptr ? toUtf8(text) : std::string();
}

void showMailError(std::u16string_view reason)
{
    showErrorBox(kMailErrorText, kMailErrorCaption, kMailStopIcon, { std::u16string(reason) });
}

void deleteMailAttachment(MailRequest& request)
{
    // The flag is set even when there was no path, so a second call does nothing. It must run on
    // the thread that has the request at that moment: the owner before the thread starts, the mail
    // thread afterwards.
    if (!request.attachmentDeleted && !request.attachmentPath.empty())
        unlink(request.attachmentPath.c_str());
    request.attachmentDeleted = true;
}

// A request with a fresh attachment file ending in `suffix`; null (and the
// error box) when the file cannot be made.
std::unique_ptr<MailRequest> newMailRequest(const char* suffix)
{
    auto request = std::make_unique<MailRequest>();
    if (!makeTempFileName(request->attachmentPath, MailSender::kAttachmentPrefix, suffix)) {
        showMailError(u"No temporary file could be made for the attachment.");
        return nullptr;
    }
    return request;
}

} // namespace

MailSender::MailSender(std::function<void(MailRequest*)> postEnd)
    : postEnd_(std::move(postEnd))
{
}

MailSender::~MailSender()
{
    wait();
}

bool MailSender::refused(mwValue* root) const
{
    mwValue* lock = root != nullptr ? root->find(u"gui.lockEmail") : nullptr;
    // A refusal shows no box; the caller only sees false. busy() is tested here because start
    // assigns to thread_, and assigning to a thread that is still joinable ends the program.
    return busy() || (lock != nullptr && lock->getBool());
}

bool MailSender::sendView(mwValue* root)
{
    if (root == nullptr || refused(root))
        return false;
    mwValue* modeValue = root->find(u"send.mode");
    // Without a send.mode setting the mail carries the snapshot.
    const int mode = modeValue != nullptr ? modeValue->getInt() : kMailSnapshotMode;
    // Any other mode names no attachment: a mail without one is not sent.
    if (mode != kMailSnapshotMode && mode != kMailViewFileMode) {
        showMailError(u"The setting send.mode must be 0 (snapshot) or 1 (view file).");
        return false;
    }
    std::unique_ptr<MailRequest> request = newMailRequest(mode == kMailSnapshotMode ? ".jpg" : ".mwa");
    if (!request)
        return false;
    if (mode == kMailSnapshotMode) {
        request->subject = mailSettingText(root, u"send.imgSubject");
        request->note = mailSettingText(root, u"send.imgMessage");
        request->attachmentTitle = kSnapshotTitle;
        UiFrameCapture* capture = getFrameCapture();
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        // A missing capture, a capture without pixels and a failed write all leave prepared false,
        // which start turns into the error box and the removal of the temporary file.
        request->prepared = capture != nullptr && capture->pixels(pixels, width, height)
            && writeCapturedFrame(request->attachmentPath, pixels, width, height);
    } else {
        request->subject = mailSettingText(root, u"send.mwaSubject");
        request->note = mailSettingText(root, u"send.mwaMessage");
        request->attachmentTitle = mailSettingText(root, u"send.mwaPlaceName");
        request->prepared = writeViewFile(fromUtf8(request->attachmentPath));
    }
    return start(std::move(request));
}

bool MailSender::sendPlace(mwValue* root, mwValue* place, std::u16string_view subject)
{
    if (root == nullptr || place == nullptr || refused(root))
        return false;
    std::unique_ptr<MailRequest> request = newMailRequest(".mwa");
    if (!request)
        return false;
    request->subject = toUtf8(subject);
    request->note = placeMailNote(root, place);
    request->messageType = kPlaceMessageType;
    request->attachmentTitle = mailSettingText(root, u"send.mwaPlaceName");
    request->prepared = writePlaceViewFile(fromUtf8(request->attachmentPath), place);
    return start(std::move(request));
}

bool MailSender::start(std::unique_ptr<MailRequest> request)
{
    if (!request->prepared) {
        deleteMailAttachment(*request);
        showMailError(u"The attachment could not be written.");
        return false;
    }
    // The thread gets a plain pointer because ownership stays with the owner's thread. Moving the
    // unique_ptr into request_ below does not move the request itself, so the pointer stays valid.
    MailRequest* sent = request.get();
    try {
        thread_ = std::thread([this, sent] {
            runMailProgram(*sent);
            postEnd_(sent);
        });
    } catch (const std::system_error&) {
        deleteMailAttachment(*request);
        showMailError(u"No thread could be started for the mail.");
        return false;
    }
    // The mail thread may already have called the end hook by now. That does no harm as long as
    // finish runs on the owner's thread, which cannot get there before this function returns.
    request_ = std::move(request);
    return true;
}

bool MailSender::finish(const MailRequest* request)
{
    // The pointer is compared before it is used: an end message that arrives after wait() has
    // freed the request finds request_ null and is ignored.
    if (request == nullptr || request != request_.get())
        return false;
    // Joining comes first, since the mail thread writes result and may still be inside the end
    // hook. Only then may the request be read and freed.
    thread_.join();
    if (request_->result == kMailProgramMissing)
        showMailError(u"No mail program was found: sending mail needs xdg-email (package xdg-utils).");
    request_.reset();
    return true;
}

void MailSender::wait()
{
    // This blocks until the mail program has returned. The thread uses postEnd_ and the request,
    // so both must outlive it.
    if (thread_.joinable())
        thread_.join();
    request_.reset();
}

std::string placeMailNote(mwValue* root, mwValue* place)
{
    std::string note;
    const std::string description = placeText(place, u"description");
    const std::string url = placeText(place, u"url");
    if (!description.empty())
        note += description + "\r\n\r\n";
    if (!url.empty())
        note += url + "\r\n";
    // The setting stands in only when both parts are empty. A description "Lake" with the link "u"
    // gives "Lake", CR LF, CR LF, "u", CR LF.
    if (note.empty())
        note = mailSettingText(root, u"send.mwaMessage");
    lineBreakMarks(note);
    return note;
}

std::vector<std::string> mailProgramArguments(const MailRequest& request)
{
    // Each text is an argument of its own and passes through no shell, so quotes, spaces or dollar
    // signs in a subject or note need no escaping.
    return { "--utf8", "--subject", request.subject, "--body", request.note, "--attach", request.attachmentPath };
}

void runMailProgram(MailRequest& request)
{
    if (!request.prepared)
        return;
    std::vector<std::string> arguments = mailProgramArguments(request);
    std::string program = MailSender::kMailProgram;
    // argv holds pointers into program and arguments, so neither may change or go away before the
    // spawn call. The list has to end with a null pointer.
    std::vector<char*> argv { program.data() };
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp looks the program up on PATH and returns an error number instead of setting
    // errno, hence the test against 0.
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        request.result = kMailProgramMissing;
        deleteMailAttachment(request);
        return;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            // On Linux a status of -1 does not count as a normal exit, so a failed wait ends up as
            // kMailProgramMissing below, as does a child ended by a signal. Real exit codes are 0
            // to 255 and cannot collide with that -1.
            status = -1;
            break;
        }
    }
    request.result = WIFEXITED(status) ? WEXITSTATUS(status) : kMailProgramMissing;
    // A mail program that failed handed nothing on: nobody reads the
    // attachment. One that succeeded may have a client read it later.
    if (request.result != 0)
        deleteMailAttachment(request);
}

void sweepMailAttachments()
{
    const std::string folder = platform::temporaryFolder();
    if (!platform::preparePrivateFolder(folder))
        return;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    // The descriptor belongs to listing and is closed with it. Working relative to it keeps the
    // check and the removal in the folder that was opened, even if its path changes meanwhile.
    const int descriptor = dirfd(listing);
    const std::string_view prefix = MailSender::kAttachmentPrefix;
    while (dirent* entry = readdir(listing)) {
        if (std::string_view(entry->d_name).substr(0, prefix.size()) != prefix)
            continue;
        struct stat status { };
        // Links are not followed, and only regular files are removed; a folder or link whose name
        // has the prefix stays.
        if (fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            unlinkat(descriptor, entry->d_name, 0);
    }
    closedir(listing);
}
