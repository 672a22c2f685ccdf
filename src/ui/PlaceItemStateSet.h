// What the places pane remembers of each place or folder it has shown, beyond
// the life of a tree item: whether a folder was open, whether the entry has a
// check box (My Places only) and is checked, and the placemark a checked
// place shows on the globe. States are keyed by the value's address, so a
// value must lose its state (purgeSubtree) before it is destroyed: its
// address may come back for another value. The set owns every placemark it
// made and removes them all when it goes. Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

class mwValue;
class mwPlacemark;

namespace ui {

// Makes and removes the globe's placemark of a place.
class PlacemarkMaker {
public:
    virtual ~PlacemarkMaker() = default;
    // Null when the place cannot be shown.
    virtual mwPlacemark* make(mwValue* place) = 0;
    virtual void remove(mwPlacemark* placemark) = 0;
};
// createPlacemark and removePlacemark on the globe's layer.
PlacemarkMaker& globePlacemarks();

struct PlaceItemState {
    enum Kind : int { kPlace = 1, kFolder = 2 };
    enum Flag : uint32_t { kExpanded = 1, kHasCheckBox = 2, kChecked = 4 };

    bool checked() const { return (flags & kChecked) != 0; }
    bool hasCheckBox() const { return (flags & kHasCheckBox) != 0; }
    bool expanded() const { return (flags & kExpanded) != 0; }

    int kind = kFolder;
    uint32_t flags = 0;
    int generation = 0; // the set's generation when a refill last showed the value
    mwValue* value = nullptr; // not owned
    mwPlacemark* placemark = nullptr; // set exactly while a checked place shows
};

class PlaceItemStateSet {
public:
    explicit PlaceItemStateSet(PlacemarkMaker& maker = globePlacemarks());
    ~PlaceItemStateSet();
    PlaceItemStateSet(const PlaceItemStateSet&) = delete;
    PlaceItemStateSet& operator=(const PlaceItemStateSet&) = delete;

    // The state of value, or null.
    PlaceItemState* find(const mwValue* value);
    // True when value has a state, or one was made for it now (unchecked, of
    // the current generation; a place when its type is exactly the place
    // template's).
    bool insertState(mwValue* value, bool hasCheckBox);

    // A place without placemark gets one and is checked only when it was
    // made; a folder is checked. Nothing without a check box.
    void checkState(PlaceItemState& state);
    // Removes the placemark and clears the check. Nothing without a check box.
    void uncheckState(PlaceItemState& state);

    int generation() const { return generation_; }
    void nextGeneration() { ++generation_; }
    // Drops every state with a check box that the current generation has not
    // seen, with its placemark: the value is no longer in My Places.
    void purgeUnseen();
    // Drops the states and placemarks of value and everything below it; the
    // values must still be alive (call before mwValue::destroy).
    void purgeSubtree(const mwValue* value);

    size_t size() const { return states_.size(); }
    PlacemarkMaker& maker() { return maker_; }

private:
    void drop(PlaceItemState& state);

    // Hinted like the lists it serves: a few hundred places.
    static constexpr size_t kBucketHint = 500;

    PlacemarkMaker& maker_;
    std::unordered_map<const mwValue*, PlaceItemState> states_;
    int generation_ = 0;
};

} // namespace ui
