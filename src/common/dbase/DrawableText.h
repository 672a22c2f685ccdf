// The drawable text form of the GUI tree ("gui.ini"): white-space separated
// tokens, objects as "<class> [name]" followed by a braced field list, two
// spaces of indentation per level after one, a 14-character key column, and
// numbers in the C locale's general notation with six significant digits.
//
// The reader works on decoded text and bounds what a hostile file can make
// it do: tokens of at most 255 characters, nesting of at most 64 levels, at
// most 65535 children per object, numbers that never overflow. Past a bound
// it reports once and stops, as at the end of the text. Messages go to the
// registry's standard-output channel, one line each, and one line per kind
// for a text: a file of nothing but unknown tags or broken numbers logs the
// first of each kind, and when the reader goes, how many more there were.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DrawableReader {
public:
    static constexpr size_t kMaxTokenLength = 255;
    static constexpr int kMaxDepth = 64;
    static constexpr uint32_t kMaxChildren = 65535;

    // Kinds of message a text logs at most; later kinds are only counted.
    static constexpr size_t kMaxKinds = 32;

    explicit DrawableReader(std::u16string_view text)
        : text(text)
    {
    }
    // Logs how many repeats of each kind were held back.
    ~DrawableReader();
    DrawableReader(const DrawableReader&) = delete;
    DrawableReader& operator=(const DrawableReader&) = delete;

    // The next token, empty at the end of the text or after a refusal.
    std::u16string token();
    // True when no token is left (or reading was stopped).
    bool atEnd();
    // Numbers: a token in decimal (or hexadecimal) notation; a token that is
    // no number, or is out of range, gives 0 and a message.
    double number();
    int32_t hexNumber();

    // One line to the standard-output channel, the first time this text
    // gives a line of its kind: the kind, then the detail (the offending
    // token). A line without detail is a kind of its own.
    void message(std::u16string_view line) { message(line, {}); }
    void message(std::u16string_view kind, std::u16string_view detail);
    // Stops reading with a message; later tokens are empty.
    void stop(std::u16string_view line);
    bool stopped() const { return halted; }

    // Nesting: enter before reading a child object, leave after. enter
    // answers false (and stops reading) past kMaxDepth.
    bool enter();
    void leave() { --depth; }

private:
    std::u16string_view text;
    size_t offset = 0;
    int depth = 0;
    bool halted = false;
    struct Kind {
        std::u16string text;
        uint32_t heldBack = 0;
    };
    std::vector<Kind> kinds;
    uint32_t otherKinds = 0; // lines past kMaxKinds kinds
};

class DrawableWriter {
public:
    explicit DrawableWriter(std::u16string& out)
        : out(out)
    {
    }

    // 2 x depth + 1 spaces.
    void indent(int depth);
    void text(std::u16string_view piece) { out += piece; }
    // General notation, six significant digits, C locale.
    void number(double value);
    void hex(int32_t value);
    void newline() { out += u'\n'; }

private:
    std::u16string& out;
};
