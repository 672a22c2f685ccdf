// Proxy settings and proxy authentication of the socket client.
//
// System proxy: read from a ProxySettingsSource giving the values
// "ProxyEnable" (DWORD) and "ProxyServer" (text such as
// "socks=h:1080;http=h:3128" or "h:3128"). By default these come from the key
// store (the HKCU key "Software\Microsoft\Windows\CurrentVersion\Internet
// Settings") when it enables a proxy, else from the standard http_proxy and
// all_proxy environment variables mapped into the same grammar. The state is read
// on first use and again after markProxySettingsChanged.
//
// Credentials: one process-wide object, answered from a 407 challenge of a
// configured HTTP proxy and bound to that proxy's host and port, so the
// Proxy-Authorization line never reaches another peer. Every secret is wiped
// when the credentials are released, and none is ever written to a log.
#pragma once

#include "common/base/Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class StringList;

// Where the system's proxy settings come from.
class ProxySettingsSource {
public:
    virtual ~ProxySettingsSource() = default;
    virtual std::optional<uint32_t> readDword(std::u16string_view name) = 0;
    virtual std::optional<std::u16string> readString(std::u16string_view name) = 0;
    // True when the values may have changed since the previous call (and on
    // the first). Never waits: it is asked before every connection.
    virtual bool pollChanged() { return false; }
};

// The environment source: http_proxy / all_proxy (either letter case).
std::unique_ptr<ProxySettingsSource> makeEnvironmentProxySource();
// The key store's Internet Settings of the user.
std::unique_ptr<ProxySettingsSource> makeKeyStoreProxySource();
// The default: the key store when it enables a proxy, else the environment.
std::unique_ptr<ProxySettingsSource> makeSystemProxySource();
// Maps the two variables into the "ProxyServer" grammar; empty when neither
// names a usable HTTP or SOCKS 5 proxy. User information in the URLs is dropped.
std::u16string proxyServerFromEnvironment(const char* httpProxy, const char* allProxy);

struct SystemProxy {
    std::u16string host; // empty: no proxy
    uint16_t port = 0; // 0: the default (80, or 1080 for SOCKS)
    bool socks = false;
};

// Parses a "ProxyServer" value (an "http=" or plain entry wins over "socks=").
SystemProxy parseProxyServer(std::u16string_view value);
// Replaces the source (null: no system proxy) and marks the state for reading.
// For tests only: the program keeps the built-in source (the key store, else
// the environment).
void setProxySettingsSource(std::unique_ptr<ProxySettingsSource> source);
// The key store watch calls this when the settings key changed.
void markProxySettingsChanged();
// The current system proxy, read again when marked changed or when the
// source reports a change.
SystemProxy getSystemProxy();

// ---- Credentials --------------------------------------------------------------

// Fills size bytes with unpredictable bits; false when it cannot.
using RandomSource = std::function<bool(uint8_t* bytes, size_t size)>;
// The kernel's random bits (getrandom).
bool kernelRandomBytes(uint8_t* bytes, size_t size);
// Where Digest client nonces take their bits from; null restores the kernel.
// For tests only: the program keeps the kernel's bits.
void setProxyNonceSource(RandomSource source);

class ProxyCredentials {
public:
    ProxyCredentials(std::u16string_view scheme, std::u16string_view user, std::u16string_view password);
    virtual ~ProxyCredentials();
    const std::u16string& getScheme() const { return _scheme; }
    // One "Proxy-Authorization" line ending in CR LF, or false when none can
    // be made or it does not fit maxLength characters.
    virtual bool authorizationHeader(std::string_view method, std::string_view uri, std::string& line, size_t maxLength)
        = 0;

protected:
    std::u16string _scheme;
    std::u16string _user;
    std::u16string _password;
};

class BasicProxyCredentials final : public ProxyCredentials {
public:
    BasicProxyCredentials(std::u16string_view user, std::u16string_view password, bool lowerCase);
    ~BasicProxyCredentials() override;
    bool authorizationHeader(
        std::string_view method, std::string_view uri, std::string& line, size_t maxLength) override;

private:
    std::string _line; // prepared once: holds the encoded secret
};

class DigestProxyCredentials final : public ProxyCredentials {
public:
    DigestProxyCredentials(std::u16string_view user, std::u16string_view password, std::u16string_view realm,
        std::u16string_view nonce, std::optional<std::u16string> opaque, bool qopAuth);
    ~DigestProxyCredentials() override;
    bool authorizationHeader(
        std::string_view method, std::string_view uri, std::string& line, size_t maxLength) override;
    // A stale challenge: new server nonce, new client nonce, count restarts.
    // Each client nonce is 64 bits of the nonce source: a source that fails
    // leaves the credentials without a line rather than with a guessable one.
    void updateNonce(std::u16string_view nonce);

private:
    std::u16string _realm;
    std::u16string _nonce;
    std::optional<std::u16string> _opaque;
    bool _qopAuth;
    std::string _clientNonce; // empty until first needed
    uint32_t _nonceCount = 0;
};

// MD5 of the texts joined by ":", as 32 lower-case hexadecimal digits.
std::string md5HexJoin(std::initializer_list<std::string_view> texts);

// Answers a 407 of the HTTP proxy proxyHost:proxyPort for server host. 0 when
// new or refreshed credentials are ready (send the request again), else 1.
int parseProxyChallenge(
    std::u16string_view host, std::u16string_view proxyHost, uint16_t proxyPort, const StringList& responseHeaders);
// The Proxy-Authorization line for a request through proxyHost:proxyPort;
// false when no credentials are bound to that proxy.
bool proxyAuthorizationHeader(std::u16string_view proxyHost, uint16_t proxyPort, std::string_view method,
    std::string_view uri, std::string& line);
// Grows whenever the credentials are replaced or refreshed: a 407 to a
// request sent with older credentials is answered by sending it again.
uint64_t proxyCredentialsGeneration();
// Drops (and wipes) the current credentials.
void clearProxyCredentials();
