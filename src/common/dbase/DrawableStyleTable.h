// The drawable style table: turns a map element's integer style attribute
// into a DrawableStyle (label colour, scale, placement, credited provider,
// whether labels show). Styles and the attribute ranges selecting them come
// from the database root's settings (root.export.style.attr and .range), so
// the table builds itself on the first lookup, after the root was loaded, and
// never changes afterwards.
//
// Threads: the settings are read only on the registry's thread, by capture()
// (the constructor captures when it runs there; the database-root load
// captures again once the root's settings are in). The build works from that
// copy, never from the registry, so it may run on a decoding worker. It runs
// once under the process-wide lock, published with release ordering; a lookup
// tests the flag with acquire ordering, so any thread may look up and sees a
// finished table.
#pragma once

#include "common/base/HashTable.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class mwValue;

struct DrawableStyle {
    DrawableStyle* next = nullptr; // the table's list of every record
    std::u16string name;
    int32_t labelColor = -1; // packed RGBA
    // A server's scale is kept within these: a huge one fills the screen
    // with one glyph and hides every other label; zero, negative and
    // non-finite ones read as absent.
    static constexpr float kLeastScale = 0.125f;
    static constexpr float kLargestScale = 8.0f;
    float scale = 1.0f;
    int32_t placement = 0;
    int32_t providerId = 0;
    bool showLabels = true;
};

struct StyleRange {
    int32_t start = 0;
    int32_t end = 0; // inclusive
    DrawableStyle* style = nullptr;
};

class DrawableStyleTable {
public:
    // A table over the given settings structs; null ones read as empty.
    DrawableStyleTable(mwValue* attributes, mwValue* ranges, mwValue* providers);
    ~DrawableStyleTable();
    DrawableStyleTable(const DrawableStyleTable&) = delete;
    DrawableStyleTable& operator=(const DrawableStyleTable&) = delete;

    // The process's table, over the settings of drawableServices(). Made on
    // the main thread at start-up, so that it captures there.
    static DrawableStyleTable& instance();

    // Registry thread only: copies the style settings as they are now. A
    // table already built keeps what it built.
    void capture();

    // The style of an attribute value; never null. Builds on first use.
    DrawableStyle* lookup(int32_t value);

    // For inspection once built.
    const std::vector<StyleRange>& ranges() const { return rangeList; }
    DrawableStyle* defaultStyle() const { return fallback; }
    DrawableStyle* find(const std::u16string& name); // builds on first use
    int builds() const { return buildCount; }

private:
    class Names : public HashTable {
    public:
        Names()
            : HashTable(0)
        {
        }
        static uint32_t hashOf(const std::u16string& name);

    protected:
        uint32_t hash(const void* key) const override;
        const void* keyOf(const void* item) const override;
        bool equals(const void* keyA, const void* keyB) const override;
    };

    // The settings as capture() copied them: plain data any thread may read.
    struct CapturedStyle {
        std::u16string name;
        int32_t labelColor = -1;
        float scale = 1.0f;
        int32_t placement = 0;
        int32_t providerId = 0;
        bool showLabels = true;
    };
    struct CapturedRange {
        std::u16string styleName;
        int32_t start = 0;
        int32_t end = 0;
    };

    void build();
    DrawableStyle* named(const std::u16string& name);
    // The record, or null when a style of that name is already there.
    DrawableStyle* add(DrawableStyle* style);

    mwValue* attributes;
    mwValue* rangeSettings;
    mwValue* providers;
    std::vector<CapturedStyle> capturedStyles; // under the process-wide lock
    std::vector<CapturedRange> capturedRanges;
    Names names;
    DrawableStyle* all = nullptr;
    int32_t allCount = 0;
    DrawableStyle* fallback = nullptr;
    std::vector<StyleRange> rangeList;
    std::atomic<bool> loaded { false };
    int buildCount = 0;
};
