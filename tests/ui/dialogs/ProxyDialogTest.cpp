// The proxy credentials dialog driven by messages on its thread (no
// display): what is typed or pasted past 64 characters never comes back, the
// realm and host are shown, Cancel and a dialog nobody can answer return 2
// with the caller's buffers untouched, the dialog's own copies are zeroed,
// and a 64-character answer reaches the proxy's credentials whole through the
// HTTP layer's dialogue buffers.
#include "DialogFixture.h"

#include "common/base/Base64.h"
#include "net/HttpRequest.h"
#include "net/NetSettings.h"
#include "net/ProxyAuth.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/ProxyDialog.h"

#include <algorithm>
#include <string>

namespace {

using namespace dialogtest;

constexpr char16_t kUntouched = u'\xAAAA'; // what the caller's buffers hold before the dialog

struct Buffers {
    char16_t user[kProxyCredentialCapacity];
    char16_t password[kProxyCredentialCapacity];
    Buffers()
    {
        std::fill(std::begin(user), std::end(user), kUntouched);
        std::fill(std::begin(password), std::end(password), kUntouched);
    }
    bool untouched() const
    {
        auto same = [](const char16_t* buffer) {
            return std::all_of(buffer, buffer + kProxyCredentialCapacity, [](char16_t c) { return c == kUntouched; });
        };
        return same(user) && same(password);
    }
};

enum class Entry { Typed, Set };

void enter(win::HWND dialog, int control, const std::u16string& text, Entry how)
{
    const win::HWND edit = win::GetDlgItem(dialog, control);
    ASSERT_NE(edit, nullptr);
    if (how == Entry::Set) {
        win::SetWindowText(edit, text);
        return;
    }
    for (char16_t c : text)
        win::SendMessage(edit, win::WM_CHAR, c, 0);
}

class ProxyDialogTest : public ::testing::Test {
protected:
    void TearDown() override { ui::setProxyDialogTestHook({}); }
    // Installs a hook that enters user and password and presses button.
    void script(std::u16string user, std::u16string password, int button, Entry how = Entry::Typed)
    {
        ui::setProxyDialogTestHook([=, this](win::HWND dialog) {
            shownRealm = win::getDlgItemText(dialog, ui::kProxyRealmControl);
            shownHost = win::getDlgItemText(dialog, ui::kProxyHostControl);
            enter(dialog, ui::kProxyUserControl, user, how);
            enter(dialog, ui::kProxyPasswordControl, password, how);
            win::SendMessage(dialog, win::WM_COMMAND, win::WPARAM(button), 0);
        });
    }
    std::u16string shownRealm, shownHost;
};

TEST_F(ProxyDialogTest, OkGivesAtMost64CharactersOfEach)
{
    const struct {
        size_t length;
        Entry how;
    } cases[] = { { 5, Entry::Typed }, { 64, Entry::Typed }, { 70, Entry::Typed }, { 200, Entry::Set } };
    for (const auto& entered : cases) {
        const std::u16string user(entered.length, u'u');
        const std::u16string password(entered.length, u'p');
        script(user, password, win::IDOK, entered.how);
        Buffers out;
        EXPECT_EQ(
            ui::askProxyCredentialsDialog(bundle().get(), u"ov3d-test", u"proxy.example:3128", out.user, out.password),
            1)
            << entered.length;
        const size_t kept = std::min<size_t>(entered.length, kProxyCredentialLength);
        EXPECT_EQ(std::u16string(out.user), user.substr(0, kept)) << entered.length;
        EXPECT_EQ(std::u16string(out.password), password.substr(0, kept)) << entered.length;
        EXPECT_EQ(shownRealm, u"ov3d-test");
        EXPECT_EQ(shownHost, u"proxy.example:3128");
    }
}

TEST_F(ProxyDialogTest, CancelOrNobodyToAnswerReturns2AndLeavesTheBuffersAlone)
{
    script(u"alice", u"s3cret", win::IDCANCEL);
    Buffers cancelled;
    EXPECT_EQ(ui::askProxyCredentialsDialog(bundle().get(), u"r", u"h", cancelled.user, cancelled.password), 2);
    EXPECT_TRUE(cancelled.untouched());

    // Left open by its script, without a display: nobody can close it.
    ui::setProxyDialogTestHook([](win::HWND) {});
    Buffers leftOpen;
    EXPECT_EQ(ui::askProxyCredentialsDialog(bundle().get(), u"r", u"h", leftOpen.user, leftOpen.password), 2);
    EXPECT_TRUE(leftOpen.untouched());

    // Neither a display nor a script; and a bundle without the template.
    ui::setProxyDialogTestHook({});
    Buffers unanswered;
    EXPECT_EQ(ui::askProxyCredentialsDialog(bundle().get(), u"r", u"h", unanswered.user, unanswered.password), 2);
    EXPECT_TRUE(unanswered.untouched());
    script(u"alice", u"s3cret", win::IDOK);
    auto empty = moduleFromText("string 1 \"x\"\n");
    Buffers noTemplate;
    EXPECT_EQ(ui::askProxyCredentialsDialog(empty.get(), u"r", u"h", noTemplate.user, noTemplate.password), 2);
    EXPECT_TRUE(noTemplate.untouched());
}

TEST_F(ProxyDialogTest, TheDialogsOwnCopiesAreZeroed)
{
    script(u"alice", u"s3cret", win::IDOK);
    ui::ProxyCredentialsRecord record;
    record.realm = u"r";
    record.host = u"h";
    Buffers out;
    EXPECT_EQ(ui::runProxyCredentialsDialog(bundle().get(), record, out.user, out.password), 1);
    EXPECT_EQ(std::u16string(out.password), u"s3cret");
    for (const char16_t* copy : { record.user, record.password })
        EXPECT_TRUE(std::all_of(copy, copy + kProxyCredentialCapacity, [](char16_t c) { return c == 0; }));
}

// The HTTP layer's dialogue buffers hold what the dialog may give: 64
// characters and the terminator.
TEST_F(ProxyDialogTest, A64CharacterAnswerReachesTheProxyCredentialsWhole)
{
    const std::u16string user(kProxyCredentialLength, u'a');
    script(user, u"s3cret", win::IDOK);
    HttpSettings settings;
    settings.askProxyCredentials
        = [](std::u16string_view, std::u16string_view host, std::u16string_view realm, char16_t* u, char16_t* p) {
              return ui::askProxyCredentialsDialog(bundle().get(), realm, host, u, p);
          };
    setHttpSettings(settings);
    clearProxyCredentials();
    StringList headers;
    headers.append("HTTP/1.1 407 Proxy Authentication Required");
    headers.append("Proxy-Authenticate: Basic realm=\"ov3d-test\"");
    EXPECT_EQ(parseProxyChallenge(u"server", u"proxy", 3128, headers), 0);
    std::string line;
    ASSERT_TRUE(proxyAuthorizationHeader(u"proxy", 3128, "GET", "http://server/x", line));
    const std::string secret = std::string(kProxyCredentialLength, 'a') + ":s3cret";
    std::string encoded(base64EncodedLength(secret.size()), '\0');
    size_t encodedLength = 0;
    base64Encode(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), encoded.data(), &encodedLength);
    EXPECT_EQ(line, "Proxy-Authorization: Basic " + encoded + "\r\n");
    clearProxyCredentials();
    setHttpSettings(HttpSettings());
}

} // namespace
