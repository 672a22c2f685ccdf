/*
 * Validates the clip texture's settings, builds its chain of levels and runs it each frame. Levels
 * larger than one tile become ClipLevel objects, finest at index 0; the level of exactly one tile
 * is loaded whole into the texture this class derives from. Within a frame, setCentre() and the
 * marks come before update(), which shares one time budget among the levels, and finestLevelFor()
 * then picks the level setLevelTextureMatrix() binds for a box. One process-wide instance is
 * reached through an adapter published in the globe's services.
 */
#include "globe/ClipTexture.h"
#include "globe/ClipTextureHook.h"
#include "globe/GlobeServices.h"

#include "common/base/Log.h"
#include "common/base/ScalarMath.h"
#include "common/registry/SettingsSchema.h"
#include "globe/ImageryTileSource.h"
#include "kit/core/igMetaObject.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"
#include "platform/gl/GlApi.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMaxLevels = 31; // V = 2^30 keeps texel positions in 32 bits
constexpr int32_t kMinTileSize = 16;
constexpr int32_t kMaxTileSize = 1024;

std::unique_ptr<ClipTexture> gClipTexture;

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, but 96 & 95 is
// 64. Zero and negatives are turned away first.
bool powerOfTwo(int64_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The lowest set bit equals the logarithm only for powers of two, which checkClipTextureSettings()
// ensures for the tile size.
uint32_t log2Of(uint32_t value)
{
    return lowestSetBit(value);
}

} // namespace

// Replaces each bad value on its own and logs it, so the result is usable whatever came in. Order
// matters: the clip size is checked against the already corrected tile size, and the origins
// against the corrected level count.
ClipTextureSettings checkClipTextureSettings(ClipTextureSettings settings, int32_t maxTextureSize)
{
    const ClipTextureSettings defaults;
    auto refuse = [](const char16_t* name, double value, double replacement) {
        logPrintf(gErrorChannel, u"tex1: %s %g is out of range, using %g\n", name, value, replacement);
    };
    if (settings.numLevels < 1 || settings.numLevels > kMaxLevels) {
        refuse(u"numLevels", settings.numLevels, defaults.numLevels);
        settings.numLevels = defaults.numLevels;
    }
    if (!powerOfTwo(settings.tileSize) || settings.tileSize < kMinTileSize || settings.tileSize > kMaxTileSize) {
        refuse(u"tileSize", settings.tileSize, defaults.tileSize);
        settings.tileSize = defaults.tileSize;
    }
    // A device limit that is not a power of two is rounded down to one: 3000 has its highest bit
    // at 11 and gives 2048. A limit of zero or less falls back to the default clip size.
    int32_t largest = maxTextureSize;
    if (!powerOfTwo(largest))
        largest = largest > 0 ? 1 << (31 - __builtin_clz(static_cast<uint32_t>(largest))) : defaults.clipSize;
    // Keeps the clip size's range from being empty, which std::clamp below also requires.
    largest = std::max(largest, settings.tileSize);
    if (!powerOfTwo(settings.clipSize) || settings.clipSize < settings.tileSize || settings.clipSize > largest) {
        const int32_t replacement = std::clamp(defaults.clipSize, settings.tileSize, largest);
        refuse(u"clipSize", settings.clipSize, replacement);
        settings.clipSize = replacement;
    }
    if (settings.intFormat != kImageryFormatRgb24 && settings.intFormat != kImageryFormatRgba5551) {
        refuse(u"intFormat", settings.intFormat, kImageryFormatRgb24);
        settings.intFormat = kImageryFormatRgb24;
    }
    if (settings.borderWidth != 0 && settings.borderWidth != 1) {
        refuse(u"borderWidth", settings.borderWidth, 0);
        settings.borderWidth = 0;
    }
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(settings.loadTimeLimit >= 0.0005 && settings.loadTimeLimit <= 1.0)) {
        refuse(u"loadTimeLimit", settings.loadTimeLimit, defaults.loadTimeLimit);
        settings.loadTimeLimit = defaults.loadTimeLimit;
    }
    if (settings.minNOffset < 0 || settings.minNOffset > kMaxLevels) {
        refuse(u"minNOffset", settings.minNOffset, defaults.minNOffset);
        settings.minNOffset = defaults.minNOffset;
    }
    if (settings.minTOffset < 0 || settings.minTOffset > kMaxLevels) {
        refuse(u"minTOffset", settings.minTOffset, defaults.minTOffset);
        settings.minTOffset = defaults.minTOffset;
    }
    // Texels across level 0, in 64 bits for the comparisons below. With 12 levels it is 2048, so
    // origins run from 0 to 2047; with one level only origin 0 passes.
    const int64_t virtualSize = int64_t { 1 } << (settings.numLevels - 1);
    if (settings.orgX < 0 || settings.orgX >= virtualSize) {
        refuse(u"orgX", settings.orgX, 0);
        settings.orgX = 0;
    }
    if (settings.orgY < 0 || settings.orgY >= virtualSize) {
        refuse(u"orgY", settings.orgY, 0);
        settings.orgY = 0;
    }
    return settings;
}

ClipTextureSettings readClipTextureSettings(mwRoot& root, int32_t maxTextureSize, bool directXLayout)
{
    auto& tex1 = root.tex1;
    auto& options = root.export_.options;
    ClipTextureSettings settings;
    settings.numLevels = tex1.numLevels.getInt();
    settings.tileSize = tex1.tileSize.getInt();
    // Origins are floats in the file: anything not finite, or too large for
    // a texel position, is refused before the conversion.
    auto origin = [](float value, const char16_t* name) {
        if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f) {
            logPrintf(gErrorChannel, u"tex1: %s is out of range, using 0\n", name);
            return int32_t { 0 };
        }
        // Truncates towards zero, so -0.5 becomes 0 and passes the later range check, while -1.5
        // becomes -1 and is refused there.
        return static_cast<int32_t>(value);
    };
    settings.orgX = origin(tex1.orgX.getFloat(), u"orgX");
    settings.orgY = origin(tex1.orgY.getFloat(), u"orgY");
    settings.magFilter = tex1.magFilter.getInt();
    settings.minFilter = tex1.minFilter.getInt();
    settings.loadTimeLimit = tex1.loadTimeLimit.getFloat();
    settings.minNOffset = tex1.minNOffset.getInt();
    settings.minTOffset = tex1.minTOffset.getInt();
    settings.borderWidth = tex1.borderWidth.getInt();
    settings.clipSize = options.tex1.clipSize.getInt();
    settings.intFormat = options.tex1.intFormat.getInt();
    settings.terrainStreaming = root.export_.legend.terrainStreaming.getBool();
    settings.anisotropyFraction = options.anisotropyFrac.getFloat();
    settings.directXLayout = directXLayout;
    return checkClipTextureSettings(settings, maxTextureSize);
}

ClipTexture::ClipTexture(const ClipTextureSettings& settings, igVisualContext* context, ImageryTileStore& store,
    std::function<double()> clock)
    : TextureLevel(context,
        TextureLevelSettings {
            settings.intFormat, settings.minFilter, settings.magFilter, settings.anisotropyFraction })
    , settings_(settings)
    , virtualSize_(1u << (settings.numLevels - 1))
    , levelCount_(static_cast<uint32_t>(settings.numLevels))
    , tileLog2_(log2Of(static_cast<uint32_t>(settings.tileSize)))
{
    // The levels keep a pointer to environment_, so it has to stay in place for as long as they
    // live.
    environment_.borderWidth = static_cast<uint32_t>(settings.borderWidth);
    environment_.clock = std::move(clock);
    const uint32_t tile = static_cast<uint32_t>(settings.tileSize);
    rootSource_ = std::make_unique<ImageryTileSource>(store, tile, tile, bytesPerTexelOfFormat(settings.intFormat));
}

ClipTexture::~ClipTexture()
{
    // Levels go first, while environment_ and the other members they were built from still exist;
    // members are destroyed only after this body.
    for (auto& level : levels_)
        level.reset();
}

// Runs construction in the order it depends on: decode settings, level objects, their textures and
// cells, then the whole level. The caller owns the result.
std::unique_ptr<ClipTexture> ClipTexture::build(const ClipTextureSettings& settings, igVisualContext* context,
    ImageryTileStore& store, std::function<double()> clock)
{
    // Settings may arrive here without having been read from the root, so they are checked again.
    // INT32_MAX rounds down to 2^30, which leaves the clip size practically free of a device
    // limit; readClipTextureSettings() is where the real one applies.
    const ClipTextureSettings checked = checkClipTextureSettings(settings, INT32_MAX);
    ImageryDecodeSettings decode;
    decode.tileSize = checked.tileSize;
    decode.borderWidth = checked.borderWidth;
    decode.intFormat = checked.intFormat;
    decode.directXLayout = checked.directXLayout;
    setImageryDecodeSettings(decode);

    std::unique_ptr<ClipTexture> texture(new ClipTexture(checked, context, store, std::move(clock)));
    // Sets clipLevels_, which both the init loop and setupWholeTexture() depend on.
    texture->buildLevels();
    for (uint32_t i = 0; i < texture->clipLevels_; ++i)
        texture->levels_[i]->init();
    texture->setupWholeTexture();
    return texture;
}

// Sorts levels by size, halving from virtualSize_. With 12 levels and 256-texel tiles, levels 0 to
// 2 (2048, 1024, 512) become clip levels, level 3 (256) is the whole level, and levels 4 to 11 get
// no image source.
void ClipTexture::buildLevels()
{
    const uint32_t tile = rootSource_->tileWidth();
    const uint32_t clip = static_cast<uint32_t>(settings_.clipSize);
    const TextureLevelSettings levelSettings { settings_.intFormat, settings_.minFilter, settings_.magFilter,
        settings_.anisotropyFraction };
    for (uint32_t i = 0; i < levelCount_; ++i) {
        const uint32_t size = virtualSize_ >> i;
        if (size < tile) {
            setImage(i, nullptr);
        } else if (size != tile) {
            auto levelTexture = std::make_unique<TextureLevel>(context(), levelSettings);
            // derive() hands back a raw pointer that is owned from here on; the level then takes
            // over both the source and the texture.
            std::unique_ptr<ImageryTileSource> source(rootSource_->derive(0, 0, 1));
            // A level smaller than the clip size gets a texture of its own size, so it can be
            // resident completely.
            const uint32_t clipSize = std::max(1u, std::min(clip, size));
            levels_[i] = std::make_unique<ClipLevel>(
                std::move(levelTexture), std::move(source), size, size, clipSize, clipSize, &environment_);
        } else {
            wholeSource_.reset(rootSource_->derive(0, 0, 0));
            wholeSource_->setTileSize(std::max(1u, std::min(size, tile)), std::max(1u, std::min(size, tile)));
            setImage(i, wholeSource_.get());
            // The whole level's index is also the number of clip levels, since those fill the
            // indices below it.
            clipLevels_ = i;
        }
    }
    // Counts the levels coarser than the whole one: 12 - 3 - 1 = 8 in the example above, the
    // logarithm of the tile size.
    levelOffset_ = levelCount_ - clipLevels_ - 1;
}

// Describes the whole level and the coarser ones to the base texture and uploads them. With 2048
// texels and three clip levels the side is 2048 >> 3 = 256 and the range is 9 levels from level 3.
// It runs once from build() and again from update() whenever the texture is dirty.
void ClipTexture::setupWholeTexture()
{
    const uint32_t side = std::max(1u, virtualSize_ >> clipLevels_);
    setSize(side, side);
    setImageRange(clipLevels_, levelCount_ - clipLevels_);
    upload();
}

// Moves wholeState_ from 0 (not asked for) to 1 (wanted); update() moves it to 2 once the tile is
// ready. Repeated calls are harmless: the state never goes back here, and a version is taken only
// while the source still has version 0.
void ClipTexture::requestWholeLevel(uint16_t version)
{
    if (wholeSource_ == nullptr)
        return;
    if (wholeSource_->version() == 0)
        wholeSource_->setVersion(version);
    if (wholeState_ == 0)
        wholeState_ = 1;
}

// Clamps the centre to [0, 1] and passes it to the clip levels. The copy kept here is what
// firstCandidateLevel() measures distances from, so both must come from the same call.
void ClipTexture::setCentre(double u, double v)
{
    // NaN is treated as 0, like a value not above 0.
    centreU_ = u > 0 ? (u >= 1 ? 1.0 : u) : 0.0;
    centreV_ = v > 0 ? (v >= 1 ? 1.0 : v) : 0.0;
    for (uint32_t i = 0; i < clipLevels_; ++i)
        levels_[i]->setCentre(centreU_, centreV_);
}

double ClipTexture::update(bool force, bool* stopFlag)
{
    // A synchronised frame is complete only with the whole level: it is
    // loaded with force too, and its absence stops the frame like a clip
    // level's missing tile.
    if (wholeState_ == 1 && wholeSource_ != nullptr && wholeSource_->isReady(0, force, stopFlag)) {
        // Marking the texture dirty makes the test below upload the tile in this same call, so it
        // can be drawn this frame.
        wholeState_ = 2;
        markDirty();
    }
    if (dirty())
        setupWholeTexture();

    // Seconds for this frame. Each level's update returns what it left over, which the next one
    // receives, so the visiting order decides who is served when time is short.
    double budget = settings_.loadTimeLimit;
    const int32_t c = static_cast<int32_t>(clipLevels_);
    // Finds the finest level the quad tree marked; finer ones are not updated at all. Without
    // marks it stays at c, and both loops below are empty.
    int32_t first = c;
    for (int32_t i = 0; i < c; ++i)
        if (levels_[i]->marksPresent()) {
            first = i;
            break;
        }
    const int32_t offset = settings_.terrainStreaming ? settings_.minTOffset : settings_.minNOffset;
    // Starts offset levels coarser than the finest marked one, walks down to it, then takes the
    // remaining coarser levels. With c = 10, first = 3 and offset = 2, the order is 5, 4, 3, 6, 7,
    // 8, 9 with ranks 5 to 11.
    const int32_t start = std::min(first + offset, c - 1);
    int32_t rank = c - start;
    auto run = [&](int32_t i) {
        // Once a level raises the stop flag the remaining levels are skipped and the budget stays
        // as it was. A null flag means nothing stops the walk.
        if (stopFlag == nullptr || !*stopFlag)
            budget = levels_[i]->update(static_cast<int8_t>(std::clamp(rank, -128, 127)), budget, force, stopFlag);
        ++rank;
    };
    for (int32_t i = start; i >= first; --i)
        run(i);
    for (int32_t i = start + 1; i < c; ++i)
        run(i);
    return budget;
}

// A clip level binds its own texture while returning its matrix, which is narrowed from double to
// float here. An index from clipLevels_ up means the whole level: this texture is bound and the
// matrix stays the identity.
void ClipTexture::setLevelTextureMatrix(uint32_t level)
{
    igVisualContext* vc = context();
    igMatrix44f matrix = igMatrix44fIdentity;
    if (level < clipLevels_) {
        const double* m = levels_[level]->getTextureMatrix();
        for (int i = 0; i < 16; ++i)
            matrix.m[i] = static_cast<float>(m[i]);
    } else {
        bind();
    }
    if (vc != nullptr)
        vc->loadMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, matrix);
}

uint32_t ClipTexture::finestLevelFor()
{
    return finestLevelFor(query_.minU, query_.minV, query_.maxU, query_.maxV);
}

// Estimates the finest level worth asking, so finestLevelFor() need not try those whose window is
// too small to reach the box. At the result the distance d spans about two to four tiles. With 31
// levels and 256-texel tiles, d = 0.001 gives floor(22.03) - 8 - 3 = 11.
uint32_t ClipTexture::firstCandidateLevel(double minU, double minV, double maxU, double maxV) const
{
    // Distance to the farther edge on each axis. Above half a turn it is taken the other way
    // round, so 0.97 becomes 0.03. An estimate that is too small only starts the search finer, as
    // covers() has the final say.
    double dx = std::max(std::fabs(centreU_ - minU), std::fabs(centreU_ - maxU));
    double dy = std::max(std::fabs(centreV_ - minV), std::fabs(centreV_ - maxV));
    if (dx > 0.5)
        dx = 1.0 - dx;
    if (dy > 0.5)
        dy = 1.0 - dy;
    const double d = std::max(dx, dy);
    // log2 of 0 is -infinity and of NaN is NaN: neither may reach the
    // integer conversion.
    if (!(d > 0) || !std::isfinite(d))
        return 0;
    const double tileLog2 = std::max(rootSource_->log2TileWidth(), rootSource_->log2TileHeight());
    // Four times the level-0 size, less one: 2^32 - 1 with the default 31
    // levels, where a tile seen from d away is level log2(4 V d) - log2(t) - 3.
    const double scale = 4.0 * virtualSize_ - 1.0;
    const double level = std::floor(std::log(d * scale) * kLog2E) - tileLog2 - 3.0;
    // Boxes near the centre give a negative level, which becomes 0. The upper cap keeps the
    // conversion in range; a result of clipLevels_ or more makes the caller's loop end at once.
    return level > 0 ? static_cast<uint32_t>(std::min(level, double(kLevelSlots))) : 0;
}

// Returns the first level, from fine to coarse, that covers the box. The fallback clipLevels_ is
// the whole level's index, which setLevelTextureMatrix() accepts as it is.
uint32_t ClipTexture::finestLevelFor(double minU, double minV, double maxU, double maxV)
{
    for (uint32_t i = firstCandidateLevel(minU, minV, maxU, maxV); i < clipLevels_; ++i)
        if (levels_[i]->covers(minU, minV, maxU, maxV))
            return i;
    return clipLevels_;
}

// Null before createClipTexture() and after destroyClipTexture().
ClipTexture* clipTexture()
{
    return gClipTexture.get();
}

namespace {

// What the quad tree and the terrain manager ask of the clip texture, on the
// process's one clip texture.
class ClipTextureAdapter final : public ClipTextureHook {
public:
    explicit ClipTextureAdapter(ClipTexture& texture)
        : texture_(texture)
    {
    }
    int levelCount() const override { return static_cast<int>(texture_.levelCount()); }
    int levelOffset() const override { return static_cast<int>(texture_.levelOffset()); }
    int clipLevelCount() const override { return static_cast<int>(texture_.clipLevelCount()); }
    void markTile(int level, double umin, double vmin, double umax, double vmax, uint32_t imageryVersion,
        const uint8_t (&neighbourVersions)[8], uint8_t providerId) override
    {
        // A negative level would turn into a huge index in the unsigned cast below. Levels without
        // a clip level yield null and their marks are dropped.
        if (level < 0)
            return;
        if (ClipLevel* clip = texture_.level(static_cast<uint32_t>(level)))
            clip->mark(umin, vmin, umax, vmax, static_cast<uint16_t>(imageryVersion), neighbourVersions, providerId);
    }
    void requestWholeLevel(int, uint32_t imageryVersion) override
    {
        texture_.requestWholeLevel(static_cast<uint16_t>(imageryVersion));
    }
    void setCentre(double u, double v) override { texture_.setCentre(u, v); }
    uint8_t update(bool force) override
    {
        // The flag starts clear on each call, and 1 tells the caller that the frame was stopped.
        // The leftover budget is not passed on.
        bool stop = false;
        texture_.update(force, &stop);
        return stop ? 1 : 0;
    }
    int finestLevelFor(double umin, double vmin, double umax, double vmax) override
    {
        return static_cast<int>(texture_.finestLevelFor(umin, vmin, umax, vmax));
    }
    void setLevelTextureMatrix(igVisualContext*, int level) override
    {
        if (level >= 0)
            texture_.setLevelTextureMatrix(static_cast<uint32_t>(level));
    }

private:
    ClipTexture& texture_;
};

std::unique_ptr<ClipTextureAdapter> gAdapter;

} // namespace

void createClipTexture(mwRoot& root, igVisualContext* context, int32_t maxTextureSize)
{
    // The 16-bit word layout follows the visual context's class.
    const bool directX
        = context != nullptr && context->_meta != nullptr && usesDirectXTexelLayout(context->_meta->_name);
    ClipTextureSettings settings = readClipTextureSettings(root, maxTextureSize, directX);
    // 16-bit texels are sent with a packed-pixel type, which a GL 1.1 driver
    // without the extension does not take.
    GlApi* gl = currentGlApi();
    // Has to come before build(), which fixes the format for decoding and for the textures.
    // Without a current GL interface the requested format is kept.
    if (settings.intFormat == kImageryFormatRgba5551 && gl != nullptr
        && !gl->capabilities.has(GlFeature::PackedPixels)) {
        logPrintf(gErrorChannel, u"tex1: intFormat 8 needs packed pixels, using 5\n");
        settings.intFormat = kImageryFormatRgb24;
    }
    // At most 31 levels pass the check, so the shift reaches 2^30 at most and fits a signed 32-bit
    // value.
    const int32_t virtualSize = 1 << (settings.numLevels - 1);
    root.tex1.virtualSizeX.setInt(virtualSize); // setters notify
    root.tex1.virtualSizeY.setInt(virtualSize);
    gClipTexture = ClipTexture::build(settings, context, nodeCacheTileStore());
    // The quad tree and the terrain manager reach it through the globe's services.
    if (gClipTexture) {
        gAdapter = std::make_unique<ClipTextureAdapter>(*gClipTexture);
        globeServices().clipTexture = gAdapter.get();
    }
}

void destroyClipTexture()
{
    // Unpublishes the adapter only if it is the one in place, so a hook set by someone else
    // survives. The adapter then goes before the texture it refers to.
    if (globeServices().clipTexture == gAdapter.get())
        globeServices().clipTexture = nullptr;
    gAdapter.reset();
    gClipTexture.reset();
}
