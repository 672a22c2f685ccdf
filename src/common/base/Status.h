// Status codes: every fallible routine of the system returns a 32-bit code
// instead of throwing. 0 is success; anything else is compared with the
// constants below, never decoded by callers.
//
//   bits 31-30  severity: 0 no error, 1 info, 2 warning, 3 error
//   bits 29-16  category: 0 system (errno-style numbers), 0x2000 application,
//               0x2002 HTTP results folded by the network layer
//   bits 15-0   code within the category
#pragma once

#include <cstdint>

using Status = uint32_t;

constexpr Status kStatusSuccess = 0;

constexpr uint32_t kSeverityShift = 30;
constexpr uint32_t kCategoryShift = 16;
constexpr uint32_t kCategoryMask = 0x3FFF;
constexpr uint32_t kCategorySystem = 0;
constexpr uint32_t kCategoryApp = 0x2000;
constexpr uint32_t kCategoryHttp = 0x2002;

constexpr Status makeStatus(uint32_t severity, uint32_t category, uint32_t code)
{
    return (severity << kSeverityShift) | ((category & kCategoryMask) << kCategoryShift) | (code & 0xFFFF);
}

// Application codes with severity 3: 0xE0000000 + n.
constexpr Status appError(uint32_t n)
{
    return makeStatus(3, kCategoryApp, n);
}

constexpr Status kErrInvalidArgument = appError(1); // also every registry and folder failure
constexpr Status kErrObjectActive = appError(2);
constexpr Status kErrCacheNodeInvalid = appError(3);
constexpr Status kErrNoReference = appError(4);
constexpr Status kErrDecodeFailed = appError(5);
constexpr Status kErrNoMemory = appError(6);
constexpr Status kErrFileNotFound = appError(7);
constexpr Status kErrFileOpenFailed = appError(8);
constexpr Status kErrIoFailed = appError(9);
constexpr Status kErrNoSockets = appError(10);
constexpr Status kErrHostnameInvalid = appError(11);
constexpr Status kErrConnectFailed = appError(12);
constexpr Status kErrNotConnected = appError(13);
constexpr Status kErrReceiveTimeout = appError(14);
constexpr Status kErrInvalidResponse = appError(15);
constexpr Status kErrTextureDefined = appError(16);
constexpr Status kErrObjectExists = appError(17);
constexpr Status kErrEntryDefunct = appError(18);
constexpr Status kErrNotImplemented = appError(19);
constexpr Status kErrUrlNotFound = appError(20);
constexpr Status kErrUrlInvalid = appError(21);
constexpr Status kErrReadPastEnd = appError(23);
constexpr Status kErrInProgress = appError(24);
constexpr Status kErrAlreadyQueued = appError(25);

static_assert(kErrInvalidArgument == 0xE0000001u);
static_assert(kErrAlreadyQueued == 0xE0000019u);
