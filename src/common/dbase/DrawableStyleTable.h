// The drawable style table: turns a map element's integer style attribute
// into a DrawableStyle (label colour, scale, placement, credited provider,
// whether labels show). Styles and the attribute ranges selecting them come
// from the database root's settings (root.export.style.attr and .range), so
// the table builds itself on the first lookup, after the root was loaded, and
// never changes afterwards.
//
// Threads: the build runs once under the process-wide lock, published with
// release ordering; a lookup tests the flag with acquire ordering, so any
// thread may look up and sees a finished table.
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

    // The process's table, over the settings of drawableServices() as they
    // are at its first use.
    static DrawableStyleTable& instance();

    // The style of an attribute value; never null. Builds on first use.
    DrawableStyle* lookup(int32_t value);

    // For inspection once built.
    const std::vector<StyleRange>& ranges() const { return rangeList; }
    DrawableStyle* defaultStyle() const { return fallback; }
    DrawableStyle* find(const std::u16string& name);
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

    void build();
    // The record, or null when a style of that name is already there.
    DrawableStyle* add(DrawableStyle* style);

    mwValue* attributes;
    mwValue* rangeSettings;
    mwValue* providers;
    Names names;
    DrawableStyle* all = nullptr;
    int32_t allCount = 0;
    DrawableStyle* fallback = nullptr;
    std::vector<StyleRange> rangeList;
    std::atomic<bool> loaded { false };
    int buildCount = 0;
};
