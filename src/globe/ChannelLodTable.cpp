/*
 * Resolves one display weight per map channel for the frame. The constructor looks up three
 * registry nodes once and keeps the pointers, so those nodes have to outlive the table. The first
 * update() runs build(), which sizes both arrays by the highest channel in use and copies the
 * level records. Each update() then clears the weights and refills them through channelOf() and
 * weightOf(). Values pass through readNumber(), which leaves its output alone when it fails, so
 * the caller's default stands.
 */
#include "globe/ChannelLodTable.h"

#include "common/registry/Value.h"

#include <algorithm>
#include <string>

namespace {

// Layer definition values, by position.
constexpr int32_t kOwnWeightSlot = 1;
constexpr int32_t kChannelSlot = 2;
constexpr int32_t kLegendNameSlot = 4;

constexpr std::u16string_view kChannelLodType = u"<mwChannelLOD>";

// On false, out keeps what the caller put there; weightOf() ignores the result for a layer's own
// weight and relies on that to get 0.
bool readNumber(mwValue* value, double& out)
{
    if (value == nullptr)
        return false;
    switch (value->kind()) {
    case mwKind::Int:
        out = value->getInt();
        return true;
    case mwKind::Uint:
        out = value->getUint();
        return true;
    case mwKind::Float:
        out = value->getFloat();
        return true;
    case mwKind::Double:
        out = value->getDouble();
        return true;
    default:
        return false;
    }
}

// The channel index of a definition, or -1 when it has none in range.
int32_t channelOf(mwValue* definition)
{
    double channel = 0;
    if (!definition->isStruct() || !readNumber(definition->childAt(kChannelSlot), channel))
        return -1;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused before
    // the cast. A fraction in range is cut off: 3.7 becomes channel 3.
    if (!(channel >= 0 && channel <= ChannelLodTable::kMaxChannel))
        return -1;
    return static_cast<int32_t>(channel);
}

} // namespace

ChannelLodTable::ChannelLodTable(mwValue* root)
{
    // With no root the three pointers stay null, which the loops below treat as having no
    // children, so the table stays empty and each weight reads as 0.
    if (root == nullptr)
        return;
    layers_ = root->find(u"export.layers");
    channelLods_ = root->find(u"export.channelLODs");
    legend_ = root->find(u"export.legend");
}

float ChannelLodTable::getWeight(int32_t channel) const
{
    if (channel < 0 || static_cast<size_t>(channel) >= weights_.size())
        return 0.0f;
    return weights_[channel];
}

const ChannelLevels* ChannelLodTable::levels(int32_t channel) const
{
    if (channel < 0 || static_cast<size_t>(channel) >= levels_.size())
        return nullptr;
    return levels_[channel].get();
}

void ChannelLodTable::build()
{
    built_ = true;
    int32_t highest = -1;
    for (int32_t i = 0; layers_ != nullptr && i < layers_->childCount(); ++i)
        highest = std::max(highest, channelOf(layers_->childAt(i)));
    // Channels 0, 4 and 2 give five slots; 1 and 3 exist but stay at weight 0. With no channel at
    // all, highest is still -1 and the count is 0.
    const size_t count = static_cast<size_t>(highest + 1);
    weights_.assign(count, 0.0f);
    levels_.clear();
    // The new entries are null, which levels() returns for a channel without a level record.
    levels_.resize(count);

    for (int32_t i = 0; channelLods_ != nullptr && i < channelLods_->childCount(); ++i) {
        mwValue* record = channelLods_->childAt(i);
        if (record == nullptr || record->type == nullptr || record->type->name() != kChannelLodType)
            continue;
        double index = 0;
        if (!readNumber(record->find(u"channelIndex"), index))
            continue;
        // The database root sends indices of channels no layer defines:
        // they have no slot, so they are dropped rather than wrapped.
        if (!(index >= 0 && index < static_cast<double>(count)))
            continue;
        auto levels = std::make_unique<ChannelLevels>();
        for (int level = 0; level < ChannelLevels::kLevelCount; ++level) {
            // Builds the key without a leading zero: 7 gives "level7", 23 gives "level23" from the
            // digits 2 and 3. A level that is missing or not a number keeps the 0 it was created
            // with.
            std::u16string key = u"level";
            if (level >= 10)
                key += static_cast<char16_t>(u'0' + level / 10);
            key += static_cast<char16_t>(u'0' + level % 10);
            double value = 0;
            if (readNumber(record->find(key), value))
                levels->levels[level] = static_cast<float>(value);
        }
        levels_[static_cast<size_t>(index)] = std::move(levels); // a later record replaces (and frees) the earlier
    }
}

// The named legend setting wins over the layer's own weight, which is the fallback when the name
// is absent or empty, finds nothing numeric, or leads to -1.
float ChannelLodTable::weightOf(mwValue* definition)
{
    double own = 0;
    readNumber(definition->childAt(kOwnWeightSlot), own);
    mwValue* nameValue = definition->childAt(kLegendNameSlot);
    if (nameValue == nullptr || nameValue->kind() != mwKind::String)
        return static_cast<float>(own);
    const char16_t* text = nameValue->getString();
    if (text == nullptr || text[0] == 0)
        return static_cast<float>(own);
    const std::u16string_view name(text);
    double value = 0;
    bool found = false;
    // A leading '!' names another layer, whose own weight is taken. That layer's legend name is
    // not followed in turn, so two layers naming each other cannot loop.
    if (name[0] == u'!') {
        const int32_t index = layers_ ? layers_->indexOfChild(name.substr(1)) : -1;
        mwValue* other = index >= 0 ? layers_->childAt(index) : nullptr;
        found = other != nullptr && other->isStruct() && readNumber(other->childAt(kOwnWeightSlot), value);
    } else if (legend_ != nullptr) {
        const int32_t index = legend_->indexOfChild(name);
        found = index >= 0 && readNumber(legend_->childAt(index), value);
    }
    if (!found || value == -1.0)
        return static_cast<float>(own);
    return static_cast<float>(value);
}

void ChannelLodTable::update(bool allVisible)
{
    if (!built_)
        build();
    if (weights_.empty())
        return;
    // Cleared first, so that a channel whose definition no longer yields a valid index drops to 0
    // instead of keeping last frame's weight.
    std::fill(weights_.begin(), weights_.end(), 0.0f);
    for (int32_t i = 0; layers_ != nullptr && i < layers_->childCount(); ++i) {
        mwValue* definition = layers_->childAt(i);
        const int32_t channel = channelOf(definition);
        // The array keeps the size found by build(), so a definition that later moves to a higher
        // channel is skipped here.
        if (channel < 0 || static_cast<size_t>(channel) >= weights_.size())
            continue;
        const float value = weightOf(definition);
        // When several definitions share a channel, the last one in child order decides.
        weights_[channel] = allVisible ? 1.0f : value;
    }
}
