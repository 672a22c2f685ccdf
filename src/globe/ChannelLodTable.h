// ChannelLodTable: how strongly each map-layer channel is shown this frame.
// A weight per channel index, recomputed every frame from the legend
// settings the layer controls write, and per channel an optional table of 24
// level values that the layer draw uses to choose the depths at which a
// channel shows and how it fades in.
//
// Layer definitions are the children of export.layers; the table reads three
// of each definition's values by position: 1 (the layer's own weight), 2 (its
// channel index) and 4 (the name of its legend setting). Level records are
// the "<mwChannelLOD>" children of export.channelLODs: "channelIndex" and
// "level0" .. "level23". The channel count and the level tables are fixed at
// the first update. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class mwValue;

struct ChannelLevels {
    static constexpr int kLevelCount = 24;
    float levels[kLevelCount] = {};

    // The value for a quad-tree depth; depths past the table use its last entry.
    float at(int depth) const { return levels[depth < 0 ? 0 : (depth >= kLevelCount ? kLevelCount - 1 : depth)]; }
};

class ChannelLodTable {
public:
    static constexpr int32_t kMaxChannel = 65535;

    // Reads export.layers, export.channelLODs and export.legend below root.
    explicit ChannelLodTable(mwValue* root);

    // The per-frame step (allVisible: every defined channel gets 1).
    void update(bool allVisible);
    // 0 for an index outside the table.
    float getWeight(int32_t channel) const;
    // The channel's level table, or null.
    const ChannelLevels* levels(int32_t channel) const;
    uint32_t count() const { return static_cast<uint32_t>(weights_.size()); }
    bool built() const { return built_; }

private:
    void build();
    float weightOf(mwValue* definition);

    mwValue* layers_ = nullptr;
    mwValue* channelLods_ = nullptr;
    mwValue* legend_ = nullptr;
    std::vector<float> weights_;
    std::vector<std::unique_ptr<ChannelLevels>> levels_;
    bool built_ = false;
};
