/*
 * Finds or creates a texture entry by gid number or by name, turns its PNG into RGBA pixels held
 * by a kit image, and hands that image to the visual context at the first bind. Numbered entries
 * hang in hash chains and named ones in an index, while one list owns both kinds, so the pointers
 * callers receive stay good until the table is destroyed. An entry starts unavailable and only a
 * complete decode clears that, which is how a failed load is remembered. Finished downloads are
 * picked up at the start of a lookup by name, so a new picture appears only after some named
 * texture is asked for.
 */
#include "globe/TextureTable.h"

#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/ImageDecoding.h"
#include "common/registry/Value.h"
#include "globe/FrameSettings.h"
#include "globe/IconFetcher.h"
#include "globe/IconNames.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFormat.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/gl/GlApi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Icon sheets are 8 x 8 cells of 0.125; a cell's picture is 0.12 of that, so
// neighbouring cells never bleed into a filtered icon.
constexpr float kCellPitch = 0.125f;
// In texture units, like the pitch: 0.125 - 0.12 leaves a gap of 0.005. IconCell repeats this
// number for its height, which fillIconStrip reads, while the strip's width comes from the
// constant below, so the two must change together.
constexpr float kCellSize = 0.12f;
// The strip spreads over two cell widths before it is divided by n - 2 pairs
// of steps: s = 2 * 0.12 / (n - 2).
constexpr float kStripSpan = 2.0f * kCellSize;

// Sets missing when the file cannot be opened and empty when its size is 0. Any other failure
// leaves both false, which loadFile logs as a failed read. After a failed read bytes may already
// be resized, so its contents count only on true.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes, bool& missing, bool& empty)
{
    missing = empty = false;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        missing = true;
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 0) {
        empty = size == 0;
        return false;
    }
    file.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(bytes.data()), size));
}

} // namespace

PngResourceLoader folderResourceLoader(std::string folder)
{
    return [folder = std::move(folder)](int id, std::vector<uint8_t>& bytes) {
        bool missing = false, empty = false;
        return readFile(folder + "/png-" + std::to_string(id) + ".png", bytes, missing, empty);
    };
}

int resourceForTextureId(uint32_t id)
{
    if (id <= 4)
        return static_cast<int>(139 + id);
    if (id == 8)
        return 138;
    // Ids 5 to 7 and those above 8 end here, which sends loadById to the bitmap folder.
    return -1;
}

// ---- mwTexture

mwTexture::~mwTexture()
{
    releaseImage();
    if (handle != 0 && context != nullptr)
        context->deleteTextureObject(static_cast<int>(handle));
}

void mwTexture::releaseImage()
{
    if (image != nullptr) {
        image->release();
        image = nullptr;
    }
}

// The low three bits pick the column and bits 4-5 the row, with bit 3 adding an offset to v. For
// 0x2B, u = 3 * 0.125 = 0.375 and v = 2 * 0.125 + 0.375 = 0.625.
IconCell mwTexture::getIconCell(uint32_t gidWord)
{
    IconCell cell;
    cell.u = static_cast<float>(gidWord & 7) * kCellPitch;
    float block = 0.0f;
    // Bit 3 is tested first, so it decides the offset when both bits are set.
    if ((gidWord & 0x8) != 0)
        block = 0.375f;
    else if ((gidWord & 0x10) != 0)
        block = 0.75f;
    cell.v = static_cast<float>((gidWord >> 4) & 3) * kCellPitch + block;
    return cell;
}

bool mwTexture::loadPng(const uint8_t* data, size_t length, uint32_t logId)
{
    uint8_t* decoded = nullptr;
    int width = 0, height = 0, layout = -1;
    if (decodePngImage(data, length, nullptr, &decoded, &width, &height, &layout, true) != 0) {
        logPrintf(gErrorChannel, u"mwTexture::init: could not decode PNG resource for gid %d\n", logId);
        return false;
    }
    // The decoder answers in the picture's own layout: grey, grey with
    // alpha and RGB pictures are widened here, never read as RGBA.
    std::optional<std::vector<uint8_t>> rgba = convertToRgba(decoded, width, height, layout);
    // The conversion result is a vector of its own, so the decoder's buffer can go before the
    // outcome is tested.
    std::free(decoded);
    if (!rgba) {
        logPrintf(gErrorChannel, u"mwTexture::init: could not decode PNG resource for gid %d\n", logId);
        return false;
    }
    // Nothing in the entry has changed up to here, so undecodable data leaves the earlier
    // picture's fields alone. The old image goes before the pixels it was made from are replaced.
    releaseImage();
    pixels = std::move(*rgba);
    image = igImage::create();
    if (image == nullptr
        || !image->setImage(pixels.data(), IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_IMAGE_ORDER_OGL,
            static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
        releaseImage();
        return false;
    }
    type = kTypeRgba;
    unavailable = false;
    return true;
}

bool mwTexture::loadFile(const std::string& path, uint32_t logId)
{
    std::vector<uint8_t> bytes;
    bool missing = false, empty = false;
    if (!readFile(path, bytes, missing, empty)) {
        if (missing)
            logPrintf(gErrorChannel, u"mwTexture::init: could not find bitmap resource for gid %d\n", logId);
        else if (empty)
            logPrintf(gErrorChannel, u"mwTexture::init: bitmap for gid %d is empty\n", logId);
        else
            logPrintf(gErrorChannel, u"mwTexture::init: read of bitmap for gid %d failed\n", logId);
        return false;
    }
    return loadPng(bytes.data(), bytes.size(), logId);
}

// The filter counts only in the call that creates the texture, and only without anisotropy; later
// calls just enable the unit and bind.
int mwTexture::bind(igVisualContext* target, int filter)
{
    if (unavailable || target == nullptr)
        return 0;
    if (handle == 0 && image != nullptr) {
        const float anisotropy = table != nullptr ? table->anisotropyFor() : 0.0f;
        // An anisotropic texture samples under a mipmap filter, which needs
        // every level: let the context build them.
        const int mode = anisotropy > 0.0f ? 1 : 0;
        static constexpr int kKitFormat[5] = { 7, 0, 3, 5, 7 };
        const int created = target->createTexture(static_cast<int>(image->_px), static_cast<int>(image->_py),
            kKitFormat[std::min<uint32_t>(type, 4)], 0, mode);
        if (created <= 0) {
            // A failed creation is final for this picture: later binds return 0 at the top instead
            // of trying every frame.
            unavailable = true;
            return 0;
        }
        handle = static_cast<uint32_t>(created);
        context = target;
        // Pictures are drawn up to their edges, where repeating would blend in texels from the
        // opposite side.
        target->setTextureWrap(created, IG_GFX_TEXTURE_WRAP_CLAMP, IG_GFX_TEXTURE_WRAP_CLAMP);
        target->setTextureMinFilter(created, anisotropy > 0.0f ? IG_GFX_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR : filter);
        target->setTextureMagFilter(created, anisotropy > 0.0f ? IG_GFX_TEXTURE_FILTER_LINEAR : filter);
        target->setTextureImage(created, image);
        if (anisotropy > 0.0f && currentGlApi() != nullptr) {
            // TexParameterf acts on the texture currently bound, so this one must be bound first.
            target->bindTexture(created, 0);
            GlApi& api = gl();
            if (api.TexParameterf != nullptr)
                api.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        }
        releaseImage();
    }
    if (handle == 0)
        return 0;
    target->setTextureEnabled(0, true);
    target->bindTexture(static_cast<int>(handle), 0);
    bound = true;
    return 1;
}

// ---- TextureTable

TextureTable::TextureTable(uint32_t buckets)
    : buckets_(std::max<uint32_t>(buckets, 1), nullptr)
{
}

// Destroying the entries deletes their textures through the contexts they were uploaded to, so
// those contexts must still exist at this point.
TextureTable::~TextureTable() = default;

// Affects textures uploaded from now on; those already created keep their filters.
void TextureTable::setAnisotropy(float driverMaximum, float fraction)
{
    driverAnisotropy_ = driverMaximum;
    anisotropyFraction_ = fraction;
}

float TextureTable::anisotropyFor() const
{
    // Written as a negation so that a NaN maximum also counts as no anisotropy.
    if (!(driverAnisotropy_ >= 1.0f))
        return 0.0f;
    const float f = std::clamp(std::isnan(anisotropyFraction_) ? 0.0f : anisotropyFraction_, 0.0f, 1.0f);
    // Blends from 1 to the driver's maximum: with 16 and a fraction of 0.5 this gives 0.5 + 8 =
    // 8.5. A fraction of 0 gives 1, not 0, so bind still chooses mipmaps.
    return 1.0f - f + f * driverAnisotropy_;
}

// Marks the entry unavailable first, and loadPng clears that on success. An id that has a resource
// never falls back to a bitmap file once a loader is set, even when the loader fails.
void TextureTable::loadById(mwTexture* texture, uint32_t id)
{
    texture->gid = id;
    texture->unavailable = true;
    const int resource = resourceForTextureId(id);
    if (resource >= 0 && resources_) {
        std::vector<uint8_t> bytes;
        if (!resources_(resource, bytes) || bytes.empty()) {
            logPrintf(gErrorChannel, u"mwTexture::init: could not load PNG resource for gid %d\n", id);
            return;
        }
        texture->loadPng(bytes.data(), bytes.size(), id);
        return;
    }
    texture->loadFile(bitmapFolder_ + "/bitmap-" + std::to_string(id) + ".png", id);
}

mwTexture* TextureTable::getByGid(uint32_t gidWord, igVertexArray* vertices)
{
    const uint32_t id = gidWord >> 8;
    // A reference to the bucket itself, so that assigning head below links the new entry into the
    // table. The constructor keeps at least one bucket, so the modulo never divides by zero.
    mwTexture*& head = buckets_[id % buckets_.size()];
    mwTexture* texture = nullptr;
    for (mwTexture* at = head; at != nullptr; at = at->next_) {
        if (at->gid == id) {
            texture = at;
            break;
        }
    }
    if (texture == nullptr) {
        owned_.push_back(std::make_unique<mwTexture>());
        texture = owned_.back().get();
        texture->table = this;
        ++created_;
        loadById(texture, id);
        // The entry is linked whether or not its picture loaded, so a bad id is read and logged
        // once.
        texture->next_ = head;
        head = texture;
    }
    if (vertices != nullptr) {
        fillIconStrip(vertices, mwTexture::getIconCell(gidWord));
        // Counts only lookups that filled coordinates, whereas the stamp below is set by every
        // lookup.
        ++texture->useCount;
    }
    texture->frameStamp = changeCounter.load();
    return texture;
}

void TextureTable::collectDownloads()
{
    if (fetcher_ == nullptr)
        return;
    // A download that stored nothing is skipped, so a picture already shown from the cache stays.
    for (auto& [name, stored] : fetcher_->takeFinished()) {
        auto found = nameIndex_.find(name);
        if (!stored || found == nameIndex_.end())
            continue;
        mwTexture* texture = named_[found->second];
        // A new picture replaces the old one at the next bind.
        if (texture->handle != 0 && texture->context != nullptr)
            texture->context->deleteTextureObject(static_cast<int>(texture->handle));
        // A zero handle makes the next bind upload again, and keeps the destructor from deleting
        // the same texture twice. If the new file fails to load, the entry stays unavailable,
        // since the old texture is already gone.
        texture->handle = 0;
        texture->bound = false;
        texture->unavailable = true;
        texture->loadFile(fetcher_->pathFor(name), texture->gid);
    }
}

mwTexture* TextureTable::getByName(const std::u16string& wideName, igVertexArray* vertices, uint32_t half)
{
    collectDownloads();
    const std::string name = toUtf8(wideName);
    mwTexture* texture = nullptr;
    auto found = nameIndex_.find(name);
    if (found != nameIndex_.end()) {
        texture = named_[found->second];
    } else {
        owned_.push_back(std::make_unique<mwTexture>());
        texture = owned_.back().get();
        texture->table = this;
        texture->name = name;
        ++created_;
        // The index must be taken before the two pushes, because it is the position they are about
        // to fill. Recording the entry before the name is checked means a repeated name is not
        // checked, logged or requested again.
        nameIndex_.emplace(name, names_.size());
        names_.push_back(name);
        named_.push_back(texture);
        if (!isSafeIconName(name)) {
            logPrintf(gErrorChannel, u"texture table: icon name refused\n");
        } else if (fetcher_ != nullptr) {
            const std::string host = frame_settings::text(u"server.host");
            texture->url = iconUrl(host, name).value_or(std::string());
            // A picture kept from an earlier run shows at once; the download
            // replaces it when it brings a new one.
            std::ifstream cached(fetcher_->pathFor(name), std::ios::binary);
            // Loading only a file that opens keeps a picture not yet downloaded out of the error
            // log. Named entries share the gid 0xFFFFFF, so their load errors are logged as gid
            // 16777215.
            if (cached) {
                cached.close();
                texture->loadFile(fetcher_->pathFor(name), texture->gid);
            }
            fetcher_->request(name, host, frame_settings::text(u"authInfo.cookie"));
        }
    }
    if (vertices != nullptr) {
        fillQuad(vertices, half);
        ++texture->useCount;
    }
    texture->frameStamp = changeCounter.load();
    return texture;
}

void TextureTable::fillIconStrip(igVertexArray* vertices, const IconCell& cell)
{
    const uint32_t n = vertices->_numVerts;
    // With n = 2 the step would divide by zero, and with fewer n - 2 would wrap around.
    if (n <= 2 || vertices->getVertexFormat()->getTextureCoordCount() == 0)
        return;
    const float step = kStripSpan / static_cast<float>(n - 2);
    for (uint32_t i = 0; i < n; ++i) {
        // Both vertices of a pair share u, and the odd one takes the far edge in v. For n = 6 the
        // step is 0.24 / 4 = 0.06, so the pairs lie at 0, 0.06 and 0.12 from the cell's left edge.
        const float u = cell.u + static_cast<float>(i / 2) * step;
        const float v = (i & 1) != 0 ? cell.v + cell.height : cell.v;
        vertices->setTextureCoord(0, i, igVec2f { u, v });
    }
}

void TextureTable::fillQuad(igVertexArray* vertices, uint32_t half)
{
    if (vertices->getVertexFormat()->getTextureCoordCount() == 0)
        return;
    // Pixels start with the bottom row, so v from 0.5 to 1 is the upper half of the picture.
    const float a = (half & 0x20) != 0 ? 0.5f : 0.0f;
    const float b = a + 0.5f;
    // Ordered in pairs from left to right, lower v first, to suit a four-vertex strip; vertices
    // past the fourth are left untouched.
    const igVec2f corners[4] = { { 0.0f, a }, { 0.0f, b }, { 1.0f, a }, { 1.0f, b } };
    const uint32_t n = std::min<uint32_t>(vertices->_numVerts, 4);
    for (uint32_t i = 0; i < n; ++i)
        vertices->setTextureCoord(0, i, corners[i]);
}
