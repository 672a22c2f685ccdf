// igFile: the kit's file object, a thin layer over a C stream with numbered
// open modes, a process-wide search path of folders for relative names, and
// the stream operations the kit's readers and writers use. Creating an igFile
// by class gives an igStandardFile, the implementation over the C library.
//
// A file object is closed after construction and closes its stream when it
// is destroyed, so an owner that drops a file after a failed read leaks no
// descriptor. Kit names may use '\' or '/' between folders; the stream is
// always opened with '/'. The search path and every file object belong to the
// thread that starts the kit.
#pragma once

#include "kit/core/igResult.h"
#include "kit/core/igStringObj.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

class igFile : public igNamedObject {
    IG_DECLARE_CLASS(igFile)

    // Numbered open modes of open(); kModeFromField takes _openMode instead.
    enum OpenMode : int32_t {
        kRead,
        kWrite,
        kAppendRead,
        kWriteRead,
        kReadBinary,
        kWriteBinary,
        kAppendReadBinary,
        kWriteReadBinary,
        kModeFromField
    };

    // Candidate paths are built in a buffer of this many bytes (259 characters
    // and the NUL); a longer candidate is skipped as not found.
    static constexpr size_t kPathCapacity = 260;
    // At most this many candidate paths are tried for one name.
    static constexpr int kMaxCandidates = 256;
    // A search-path element this long or longer ends the search.
    static constexpr size_t kElementLimit = 258;
    static constexpr int32_t kDefaultChunkSize = 1 << 20; // readers' transfer hint
    static constexpr int32_t kDefaultPageSize = 4096;

    // openNamed(_fileName, the mode's C text); kSuccess when the stream opened.
    igResult open(int32_t mode);
    // Closes the stream when one is open and forgets it.
    void close() { closeFile(); }
    // Tries the candidate paths of name in turn (see igFile.cpp); this object
    // on success, null when no candidate opened or name is null.
    virtual igFile* openNamed(const char* name, const char* mode) = 0;
    virtual void closeFile() = 0;

    // The C library's results, passed through unchanged.
    virtual size_t read(void* buffer, size_t elementSize, size_t count) = 0;
    virtual size_t write(const void* buffer, size_t elementSize, size_t count) = 0;
    // Formatted input one conversion at a time; the number of conversions
    // made. An end of file on a piece with a conversion ends the scan.
    int scan(const char* format, ...);
    virtual int scanList(const char* format, va_list arguments) = 0;
    int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual int printList(const char* format, va_list arguments) __attribute__((format(printf, 2, 0))) = 0;
    virtual int flush() = 0;
    // The next byte (0-255) or -1 at the end.
    virtual int getChar() = 0;
    virtual int ungetChar(int character) = 0;
    virtual int putChar(int character) = 0;
    virtual char* getLine(char* buffer, int size) = 0;
    virtual int putString(const char* text) = 0;
    virtual int seek(long offset, int origin) = 0;
    virtual long tell() = 0;

    // Reads until a byte equal to character (as 8-bit values) or the byte 255,
    // which the end of the file also gives; the last getChar result.
    int skipTo(int character);
    // Skips to the next open character and stores the balanced text from it
    // to its matching close character, NUL-terminated, in out (capacity bytes).
    // True when the whole pair was stored; at the end of the file or when the
    // pair does not fit, out holds what fitted and the pair is still read to
    // its end (or the file's).
    bool readEvenCharPair(char* out, size_t capacity, char open, char close);

    void setFileName(const char* text);
    const char* getFileName() const { return _fileName; }
    const char* setCompleteFilename(const char* text);
    const char* getCompleteFilename() const { return _completeFilename; }
    bool isOpen() const { return _fileHandle != nullptr; }

    // The process-wide search path: folders separated by commas, "." by
    // default. Null removes it, so the next use starts again from ".".
    static void setSearchFilePath(const char* text);
    static const char* getSearchFilePath();
    // CORE "searchFilePath" of the core's registry (default "."), when the
    // core has one.
    static void loadSearchFilePath();

    // The C mode text of an open mode number.
    const char* getModeText(int32_t mode) const;

    void userDestruct() override { closeFile(); }

    const char* _fileName = nullptr; // as given to the last open
    int32_t _readMode = 0; // kept for reflection only
    int32_t _openMode = kRead;
    FILE* _fileHandle = nullptr;
    int32_t _optimalReadChunkSize = kDefaultChunkSize;
    int32_t _optimalWriteChunkSize = kDefaultChunkSize;
    int32_t _pageSize = kDefaultPageSize;
    const char* _completeFilename = nullptr; // the path last tried
};

class igStandardFile : public igFile {
    IG_DECLARE_CLASS(igStandardFile)

    igFile* openNamed(const char* name, const char* mode) override;
    void closeFile() override;
    size_t read(void* buffer, size_t elementSize, size_t count) override;
    size_t write(const void* buffer, size_t elementSize, size_t count) override;
    int scanList(const char* format, va_list arguments) override;
    int printList(const char* format, va_list arguments) override __attribute__((format(printf, 2, 0)));
    int flush() override;
    int getChar() override;
    int ungetChar(int character) override;
    int putChar(int character) override;
    char* getLine(char* buffer, int size) override;
    int putString(const char* text) override;
    int seek(long offset, int origin) override;
    long tell() override;
};
