// Site records: the text in which business-listing and geocoder replies carry
// their results, one record per point of interest or found address. The
// reply is UTF-8; SiteRecordReader decodes it once (4-byte forms become
// surrogate pairs) and hands out white-space separated tokens, numbers in the
// C locale's notation, and the raw characters the name and the texts take.
// mwSite::readFrom (MapElem.h) reads one record after its tag:
//
//   <mwSite> [Name with blanks]          the tag, one blank, the name in brackets
//   [minLevel] 5  [maxLevel] 20          integers; the minimum level is returned
//   [pos] { x y }  [size] { x y }        longitude/180 and latitude/180; half-extents
//   [color] { r g b }                    read and discarded
//   [style] 3  [texId] 520  [mode] 0     integers
//   [pt] :3 { x y }  [pt] { x y }        outline points; ":n" announces n more
//   [phone] text to the end of the line  also [address], [url1], [url2], [url3];
//                                        the blanks after the key belong to the text
//   }                                    a token beginning with "}" ends the record
//
// Keys come in any order, each optional and repeatable; unknown tokens are
// skipped. The replies come from a server, so every bound is checked: names
// keep their first 255 characters and texts their first 393, a record of
// more than 65535 points or with a position, size or point that is no number
// or lies off the globe is refused, and the minimum level is held to 0..24.
// A number the notation cannot read stops the reader: the record ends there
// and no further record is read. Main thread only.
#pragma once

#include "common/dbase/DrawableText.h"
#include "common/dbase/MapElem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SiteRecordReader {
public:
    static constexpr size_t kMaxNameLength = 255;
    static constexpr size_t kMaxTextLength = 393;
    // Tokens are kept to this length; a longer one is no key and no number.
    static constexpr size_t kMaxTokenLength = 255;

    explicit SiteRecordReader(std::string_view utf8Reply);

    // Reads a token: true when it is the record tag "<mwSite>".
    bool nextRecord();
    // The next token (at most kMaxTokenLength + 1 characters of it; the rest
    // is skipped), empty at the end of the text or once the reader stopped.
    std::u16string token();
    // True at the end of the text (white space skipped) or once stopped.
    bool atEnd();
    bool stopped() const { return stopped_; }
    // The characters before the next stop character, which is consumed too;
    // all the rest when there is none. Only the first keep are returned.
    std::u16string takeUntil(char16_t stop, size_t keep);
    void skipCharacter();
    // The rest of the line, its LF consumed and a CR before it dropped; only
    // the first keep characters are returned.
    std::u16string restOfLine(size_t keep);
    // A token read as a number in the C locale's notation. "nan" and "inf"
    // read as themselves and a number beyond the range of double as NaN; a
    // token that is no number stops the reader and reads as 0.
    double number();
    int32_t integer();
    // One line to the standard output channel the first time the reply gives
    // a line of its kind; how many more there were is told at the end.
    void message(std::u16string_view kind, std::u16string_view detail = {}) { log_.message(kind, detail); }

private:
    void stop(std::u16string_view word);

    std::u16string text_;
    size_t offset_ = 0;
    bool stopped_ = false;
    DrawableReader log_ { std::u16string_view() }; // its message log only
};

// What readFrom returns for a record that must not be shown; the caller
// deletes the site.
constexpr int kSiteRecordRefused = -1;
constexpr int kMaxSiteLevel = 24;

struct SiteRecord {
    std::unique_ptr<mwSite> site;
    int minLevel = 1;
};

// Every record of a reply, read as the searches read them: while the next
// token is "<mwSite>", one record. Refused records are left out.
std::vector<SiteRecord> readSiteRecords(std::string_view utf8Reply);
