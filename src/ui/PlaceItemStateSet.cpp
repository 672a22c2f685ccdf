/*
 * Keeps a map from registry values to their pane states and ties each checked place to one
 * placemark obtained from the maker. insertState adds an unchecked state, checkState and
 * uncheckState make and remove the placemark, and the purges erase states. A placemark pointer
 * lives only in its state, so every path that erases states goes through drop first.
 */
#include "ui/PlaceItemStateSet.h"

#include "common/dbase/Placemark.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"

#include <vector>

namespace ui {

namespace {

class GlobePlacemarks : public PlacemarkMaker {
public:
    mwPlacemark* make(mwValue* place) override { return createPlacemark(place); }
    void remove(mwPlacemark* placemark) override { removePlacemark(placemark); }
};

} // namespace

PlacemarkMaker& globePlacemarks()
{
    // Built on the first call and then shared by the sets that take the default maker. A set holds
    // its maker by reference, so the maker must outlive it.
    static GlobePlacemarks maker;
    return maker;
}

PlaceItemStateSet::PlaceItemStateSet(PlacemarkMaker& maker)
    : maker_(maker)
    , states_(kBucketHint)
{
}

PlaceItemStateSet::~PlaceItemStateSet()
{
    // Destroying the map would free the states but leave their placemarks on the globe.
    for (auto& [value, state] : states_)
        drop(state);
}

PlaceItemState* PlaceItemStateSet::find(const mwValue* value)
{
    auto found = states_.find(value);
    // The pointer survives later insertions, since unordered_map keeps its elements in place, but
    // not the erasing of its state.
    return found == states_.end() ? nullptr : &found->second;
}

bool PlaceItemStateSet::insertState(mwValue* value, bool hasCheckBox)
{
    if (!value)
        return false;
    // An existing state is left as it is: its check, generation and check box flag do not follow
    // this call's arguments.
    if (find(value))
        return true;
    mwType* const placeType = findType(u"<mwPlace>");
    PlaceItemState state;
    // Without a registered place type the value counts as a folder, which checkState checks
    // without making a placemark.
    state.kind = placeType && value->type == placeType ? PlaceItemState::kPlace : PlaceItemState::kFolder;
    state.flags = hasCheckBox ? uint32_t(PlaceItemState::kHasCheckBox) : 0u;
    state.generation = generation_;
    state.value = value;
    return states_.emplace(value, state).second;
}

void PlaceItemStateSet::checkState(PlaceItemState& state)
{
    if (!state.hasCheckBox())
        return;
    // Checking a place that already has its placemark makes no second one.
    if (state.kind == PlaceItemState::kPlace && !state.placemark) {
        state.placemark = maker_.make(state.value);
        if (!state.placemark) {
            state.flags &= ~uint32_t(PlaceItemState::kChecked);
            return;
        }
    }
    state.flags |= PlaceItemState::kChecked;
}

void PlaceItemStateSet::uncheckState(PlaceItemState& state)
{
    if (!state.hasCheckBox())
        return;
    drop(state);
    state.flags &= ~uint32_t(PlaceItemState::kChecked);
}

void PlaceItemStateSet::drop(PlaceItemState& state)
{
    if (state.placemark)
        maker_.remove(state.placemark);
    state.placemark = nullptr;
}

void PlaceItemStateSet::purgeUnseen()
{
    for (auto it = states_.begin(); it != states_.end();) {
        // States without a check box stay whatever their generation.
        if (it->second.generation != generation_ && it->second.hasCheckBox()) {
            drop(it->second);
            it = states_.erase(it);
        } else {
            ++it;
        }
    }
}

void PlaceItemStateSet::purgeSubtree(const mwValue* value)
{
    if (!value)
        return;
    std::vector<const mwValue*> pending { value };
    while (!pending.empty()) {
        const mwValue* current = pending.back();
        pending.pop_back();
        // A value without a state is still descended into, since its children may have states.
        if (auto found = states_.find(current); found != states_.end()) {
            drop(found->second);
            states_.erase(found);
        }
        for (const mwValue* child = current->firstChild(); child; child = child->next)
            pending.push_back(child);
    }
}

} // namespace ui
