// The GET helper: fetches one URL into memory for the image overlays, with
// libcurl, through the proxy of the HTTP settings. It blocks its caller for
// the whole transfer, which HttpSettings::getTimeoutMs bounds; the body is
// capped at HttpSettings::maxBodyBytes, and only an answer 200 with a body is
// content (an error page is not a picture). A file URL is not fetched: its
// local path is handed back. Host and path are logged only as "HTTP FETCH"
// notices (root.server.logRequests); request headers never are, as they may
// carry cookies. Any thread.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr Status kGetUrlIsFile = appError(28); // 0xE000001C: the path is handed back, nothing fetched
constexpr Status kGetUrlUndecodable = appError(29); // 0xE000001D
constexpr Status kGetEmptyReply = appError(30); // 0xE000001E
// Beside these: kErrNotImplemented (0xE0000013) for a scheme not served,
// kErrConnectFailed (0xE000000C) for a host or proxy that cannot be reached,
// and the others httpGetToMemory lists.

enum class GetUrlScheme {
    Http,
    File,
    NotServed, // https, ftp, mailto, ... and every scheme not named here
};

// A URL split for the helper. Hosts and paths are as written in the URL
// (percent escapes kept), except a file URL's path, which is decoded.
struct GetUrl {
    GetUrlScheme scheme = GetUrlScheme::NotServed;
    std::string host;
    uint16_t port = 0; // as written; 0 when the URL names none (80)
    std::string path; // path and query for HTTP; the local path for a file URL
};

// Longest URL accepted, in bytes of UTF-8.
constexpr size_t kMaxGetUrlBytes = 64 * 1024;

// Splits url; null when it cannot be decoded (no scheme, control bytes,
// an invalid port or host, too long).
std::optional<GetUrl> classifyGetUrl(std::string_view url);

// Fetches url. On success (0) *data is a block of the C heap the caller
// frees, *length bytes long (no terminator added). Otherwise *data is null
// and *length 0, and the status says why:
//   kGetUrlUndecodable  the URL cannot be split (logged);
//   kGetUrlIsFile       a file URL: its path in *path when given, no request;
//   kErrNotImplemented  a scheme other than http;
//   kErrConnectFailed   the host or the proxy cannot be reached;
//   kErrInvalidResponse the request failed, or the answer was not 200;
//   kErrUrlNotFound     the answer was 404;
//   kErrReceiveTimeout  the whole fetch took longer than the settings allow;
//   kErrNoMemory        the body is larger than the settings allow;
//   kGetEmptyReply      the answer had no body.
// extraHeaders: header lines separated by CR LF, or empty.
Status httpGetToMemory(void** data, size_t* length, std::u16string_view url, std::u16string* path = nullptr,
    std::u16string_view extraHeaders = {});
