/*
 * Keeps one prompt behind a mutex; asking copies it under the lock and calls the copy after
 * unlocking.
 */
#include "common/shell/ProxyCredentialsPrompt.h"

#include <mutex>

namespace {

constexpr int kCancelled = 2;

std::mutex gPromptLock;
ProxyCredentialsPrompt gPrompt;

} // namespace

void setProxyCredentialsPrompt(ProxyCredentialsPrompt prompt)
{
    std::lock_guard guard(gPromptLock);
    gPrompt = std::move(prompt);
}

bool hasProxyCredentialsPrompt()
{
    std::lock_guard guard(gPromptLock);
    return static_cast<bool>(gPrompt);
}

int askProxyCredentials(std::u16string_view realm, std::u16string_view host, char16_t* user, char16_t* password)
{
    ProxyCredentialsPrompt prompt;
    {
        std::lock_guard guard(gPromptLock);
        // The copy keeps the callable alive even if another thread replaces the prompt while this
        // one runs.
        prompt = gPrompt;
    }
    if (!prompt || user == nullptr || password == nullptr)
        return kCancelled;
    return prompt(realm, host, user, password);
}
