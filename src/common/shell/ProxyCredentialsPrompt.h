// The shell's proxy credentials prompt: asks the user for a user name and a
// password when an HTTP proxy demands them. The HTTP layer's clients meet the
// challenge on their own threads, so the prompt may be asked from any thread
// and runs there; the window side installs it at start-up. Until then (and
// in tests that install none) every question is answered with a cancel.
#pragma once

#include <functional>
#include <string_view>

// 1 when the user confirmed: user and password then hold at most 64
// characters each and a terminator (buffers of at least 65 units); 2 when the
// user cancelled or no prompt could be shown, the buffers untouched.
using ProxyCredentialsPrompt
    = std::function<int(std::u16string_view realm, std::u16string_view host, char16_t* user, char16_t* password)>;

// Installs the prompt (empty: none). Any thread.
void setProxyCredentialsPrompt(ProxyCredentialsPrompt prompt);
bool hasProxyCredentialsPrompt();
// Asks through the installed prompt; 2 without one. Any thread; the prompt
// is not held locked while it runs.
int askProxyCredentials(std::u16string_view realm, std::u16string_view host, char16_t* user, char16_t* password);
