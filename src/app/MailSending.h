// E-mail of the view or of a place: the attachment (a JPEG snapshot of the
// captured frame or a view file, ViewFile.h) is written to a fresh private
// temporary file and handed, with subject and note, to the desktop's mail
// program ("xdg-email", run with an argument vector on a thread of its own),
// which opens the user's mail client with the message filled in for the user
// to send. At most one mail is in flight per sender.
//
// The attachment stays after the mail program returns: the mail client may
// read it later. Each start sweeps the attachments of earlier runs
// (sweepMailAttachments) once it knows it is the only instance.
//
// Threads: everything but the mail thread runs on the owner's (main) thread.
// The mail thread touches only its request and calls the end hook; the owner
// then calls finish() on its own thread, which joins the thread and frees the
// request. The destructor joins a thread still running.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class mwValue;

// One e-mail in flight. Texts are UTF-8.
struct MailRequest {
    std::string attachmentPath; // a private temporary file
    std::string attachmentTitle; // the name the settings give the attachment
    std::string subject;
    std::string note;
    std::string messageType; // empty, or "text/html;charset=UTF-8" for a place
    // The mail program's exit status; kMailProgramMissing when it could not
    // be started, 0 when nothing was to be sent.
    int result = 0;
    bool attachmentDeleted = false;
    bool prepared = false;
};

// The result of a mail program that could not be started (no xdg-email).
constexpr int kMailProgramMissing = -1;

// Resource strings of the failure box: text (with the reason as %1) and caption.
constexpr int kMailErrorText = 40110;
constexpr int kMailErrorCaption = 40111;

class MailSender {
public:
    static constexpr char kMailProgram[] = "xdg-email";
    // Prefix of the attachments' temporary files (the sweep removes these).
    static constexpr char kAttachmentPrefix[] = "~OV";

    // `postEnd` is called on the mail thread when the mail program has
    // returned; it must bring the request back to the owner's thread
    // (the main frame posts "earth_OVMailSent").
    explicit MailSender(std::function<void(MailRequest*)> postEnd);
    ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // The captured frame (root.send.mode 0) or the current view (mode 1).
    // False when refused (a mail in flight, root.gui.lockEmail) or when the
    // mail could not be prepared (error box 40110).
    bool sendView(mwValue* root);
    // One place, with the given subject; its description and link are the note.
    bool sendPlace(mwValue* root, mwValue* place, std::u16string_view subject);

    bool busy() const { return request_ != nullptr; }
    const MailRequest* inFlight() const { return request_.get(); }

    // The end of the mail `request` (from the end hook): joins the mail
    // thread, tells the user when no mail program was found and frees the
    // request. False, and nothing done, for a request that is not in flight.
    bool finish(const MailRequest* request);
    // Joins a mail thread still running and frees its request (shutdown).
    void wait();

private:
    bool refused(mwValue* root) const;
    bool start(std::unique_ptr<MailRequest> request);

    std::function<void(MailRequest*)> postEnd_;
    std::unique_ptr<MailRequest> request_;
    std::thread thread_;
};

// The note of a place mail: its description and CR LF CR LF (when it has
// one), then its link and CR LF (when it has one); neither: the setting
// root.send.mwaMessage. Line-break marks ("||") become CR LF.
std::string placeMailNote(mwValue* root, mwValue* place);

// The mail program's arguments for a request (after the program's name).
std::vector<std::string> mailProgramArguments(const MailRequest& request);
// Runs the mail program for the request and waits for it; the result and
// the attachment flag are stored in the request. The mail thread's body.
void runMailProgram(MailRequest& request);

// Removes the attachments earlier runs left in the private temporary folder.
void sweepMailAttachments();
