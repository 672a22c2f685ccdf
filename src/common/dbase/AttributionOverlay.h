// AttributionOverlay: the copyright lines of the data providers whose data is
// on screen, in a corner of the 3D view. At most four lines, one per provider,
// chosen by the providers' priority; a provider already shown keeps its line
// while it stays among the first four. The lines are screen labels of the
// overlay's own LabelManager, placed and sized by the root.view.copyright*
// settings. One global overlay: start-up creates it, the main loop calls
// update early in each pass and draw after the scene. Main thread only.
#pragma once

#include "common/dbase/LabelManager.h"

#include <cstdint>
#include <memory>

class igVisualContext;

class AttributionOverlay {
public:
    static constexpr int kLines = 4;
    static constexpr float kCellPixels = 16; // a glyph cell is 16 x scale pixels high on screen
    static constexpr float kLinePixels = 15; // lines are 15 x scale pixels apart
    static constexpr float kSmallestScale = 0.5f;

    struct Slot {
        int32_t provider = -1; // -1: empty
        TextLabel* label = nullptr; // made when first drawn
    };

    AttributionOverlay();
    // Frees the lines' labels outright, then the manager.
    ~AttributionOverlay();
    AttributionOverlay(const AttributionOverlay&) = delete;
    AttributionOverlay& operator=(const AttributionOverlay&) = delete;

    // Takes this frame's visible providers into the slots; false when none is
    // visible (the slots then keep their providers).
    bool update();
    // Draws the occupied slots; nothing without a provider table.
    void draw(igVisualContext* context);

    const Slot& slot(int index) const { return slots_[index]; }
    LabelManager& manager() { return *manager_; }

private:
    std::unique_ptr<LabelManager> manager_;
    Slot slots_[kLines]; // slot 0 is the top line
};

AttributionOverlay* createAttributionOverlay();
void destroyAttributionOverlay();
// The global overlay or null.
AttributionOverlay* attributionOverlay();
