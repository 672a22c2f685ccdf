// Error categories turn a status code (Status.h) into text: "severity|category|
// message", for instance "Error|APP|File not found". Two categories live for
// the whole run: the system category "WIN32" (number 0, errno numbers, texts
// from the C library) and the application category "APP" (number 0x2000).
// Every live category is registered in a table under the global lock;
// formatting may be called from any thread.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>

class ErrorCategory {
public:
    // Registers the category. A null or empty name becomes "Unknown (<number>)".
    ErrorCategory(uint16_t number, const char16_t* name);
    // Removes the category from the table.
    virtual ~ErrorCategory();
    ErrorCategory(const ErrorCategory&) = delete;
    ErrorCategory& operator=(const ErrorCategory&) = delete;

    // "severity|name|message" into the buffer; returns the buffer, or null
    // (buffer untouched) when it holds fewer than the text and its terminator.
    // A code without a message reads "Error code 00007 (0x0007)".
    virtual char16_t* format(Status code, char16_t* buffer, size_t bufferCharacters) const;
    // "No Error", "Info", "Warning" or "Error", from bits 31-30.
    virtual const char16_t* severityName(Status code) const;
    // The category's text for the code, or null for none.
    virtual const char16_t* message(Status code) const;

    uint16_t id() const { return id_; }
    const char16_t* name() const { return name_; }

    // The live category with this number, or null.
    static ErrorCategory* find(uint16_t number);

private:
    uint16_t id_;
    char16_t* name_;
};

// The system category: code 0 reads "Okay", others the C library's text for
// the errno number in the low 16 bits (kept in a buffer of the calling thread).
const ErrorCategory& win32ErrorCategory();

// The application category: texts of the severity-3 codes of Status.h.
const ErrorCategory& appErrorCategory();
