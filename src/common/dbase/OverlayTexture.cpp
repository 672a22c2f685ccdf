/*
 * Loads a picture file into an igImage, gives it a texture in a graphics context, and computes the
 * matrix that lays it between four bounds of latitude and longitude. Loading decodes first, then
 * drops the old texture, adopts the new image and makes a new texture, so the texture is tied to
 * one image and one context. Changed bounds or a new image go through joinSides, which edits the
 * image's outer columns and has the texture uploaded again. A process-wide list owns the overlays
 * and deletes them; loadOverlayPair strings the steps together for a descriptor and the picture
 * beside it.
 */
#include "common/dbase/OverlayTexture.h"

#include "common/base/BoxQuery.h"
#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/OverlayDescriptor.h"
#include "common/dbase/OverlayImage.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/registry/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// Bounds beyond two turns of longitude are no overlay anyone placed; within
// them the matrix's divisors stay far from zero and overflow.
constexpr double kMaxBoundDegrees = 360.0;
// The autopilot's altitude over the sum of the overlay box's extents: the
// whole overlay in view with a margin.
constexpr double kFlightAltitudeFactor = 0.8;

std::u16string pathText(const std::filesystem::path& path)
{
    return path.u16string();
}

// A context that is missing or reports zero or less gives the fallback, so pictures can be decoded
// and checked for size before there is a usable context.
uint32_t maxTextureSide(igVisualContext* context)
{
    const int side = context != nullptr ? context->getCapability(IG_GFX_CAPABILITY_MAX_TEXTURE_SIZE) : 0;
    return side > 0 ? uint32_t(side) : kFallbackMaxTextureSide;
}

// The picture file's bytes, at most kMaxOverlayFileBytes.
Status readPictureFile(const std::filesystem::path& path, std::string& bytes)
{
    const std::u16string name = pathText(path);
    const int error = platform::readWholeFile(path.string(), bytes, size_t(kMaxOverlayFileBytes));
    // These three errors mean the path itself cannot be used, and get their own status. Every
    // other read error is reported as kOverlayNoMemory.
    if (error == ENOENT || error == EACCES || error == EINVAL) {
        logPrintf(gErrorChannel, u"mwOverlayTexture::init: could not open file %s\n", name.c_str());
        return kOverlayCannotOpen;
    }
    if (error != 0) {
        logPrintf(gErrorChannel, u"mwOverlayTexture::init: read of file %s failed\n", name.c_str());
        return kOverlayNoMemory;
    }
    if (bytes.empty()) {
        logPrintf(gErrorChannel, u"mwOverlayTexture::init: file %s is empty\n", name.c_str());
        return kOverlayEmptyFile;
    }
    return kStatusSuccess;
}

struct OverlayList {
    std::vector<mwOverlayTexture*> entries;
    uint32_t capacity = 0;
    bool initialised = false;
};

// A function-local static, constructed at the first call, so the list exists whenever it is first
// asked for. Until initOverlayList runs its capacity is 0 and addOverlay answers kOverlayListFull.
OverlayList& overlayList()
{
    static OverlayList list;
    return list;
}

} // namespace

mwOverlayTexture::~mwOverlayTexture()
{
    // The texture goes first, while the overlay still holds its own reference to the image the
    // context was given.
    destroyTexture();
    if (image_ != nullptr)
        image_->release();
}

// Harmless to repeat: texture_ and context_ are reset together, so a second call finds nothing to
// destroy. A texture number means something only in the context that made it, which is why the two
// are kept as a pair.
void mwOverlayTexture::destroyTexture()
{
    // The whole record goes, with the context's reference to the image:
    // deleting only the GL object would leave both behind in the context.
    if (context_ != nullptr && texture_ >= 0)
        context_->destroyTexture(texture_);
    texture_ = -1;
    context_ = nullptr;
}

void mwOverlayTexture::adoptPicture(OverlayPicture& picture)
{
    if (image_ != nullptr)
        image_->release();
    image_ = picture.image;
    // The reference has changed hands; clearing the source leaves one owner.
    picture.image = nullptr;
    imageWidth_ = picture.width;
    imageHeight_ = picture.height;
    // How much larger the padded image is than the picture: a picture 1000 texels wide in an image
    // 1024 wide gives 1.024. The texture matrix divides by this so the bounds span the picture and
    // not the padding.
    widthRatio_ = double(image_->_px) / double(imageWidth_);
    heightRatio_ = double(image_->_py) / double(imageHeight_);
    westAlpha_ = std::move(picture.westAlpha);
    eastAlpha_ = std::move(picture.eastAlpha);
    // A fresh picture arrives with its side columns cleared, whatever the previous one had.
    // Without this reset joinSides would take the old state for the new image and leave the seam
    // open.
    sidesJoined_ = false;
    loaded = true;
    joinSides();
}

// Works only on a change of state, so callers may run it after every change of bounds or image
// without rewriting texels or uploading again. Bounds of -180 to 180 span 360 degrees and join;
// -180 to 179 do not, and get their transparent columns back.
void mwOverlayTexture::joinSides()
{
    const bool join = eastDegrees - westDegrees >= 360.0;
    // The size test also covers a picture that came without saved alpha: the loop below indexes
    // both vectors by row, up to the picture's height.
    if (image_ == nullptr || join == sidesJoined_ || westAlpha_.size() != imageHeight_)
        return;
    sidesJoined_ = join;
    const uint32_t alpha = overlayAlphaOffset(*image_);
    // The poles' rows stay transparent: nothing lies beyond them to join.
    for (uint32_t y = 1; y + 1 < imageHeight_; ++y) {
        image_->getPixelAddress(0, y)[alpha] = join ? westAlpha_[y] : 0;
        image_->getPixelAddress(imageWidth_ - 1, y)[alpha] = join ? eastAlpha_[y] : 0;
    }
    if (context_ != nullptr && texture_ >= 0)
        context_->setTextureImage(texture_, image_); // uploaded again at the next bind
}

Status mwOverlayTexture::load(const std::filesystem::path& path, igVisualContext* context)
{
    // The size limit and the texture must come from the same context, so the default is settled
    // before either is used.
    if (context == nullptr)
        context = drawableServices().visualContext;
    const uint32_t maxSide = maxTextureSide(context);
    const OverlayPictureKind kind = overlayPictureKind(path);
    const std::u16string name = pathText(path);
    // Decoding fills this local and leaves the members alone, so a file that cannot be read or
    // decoded returns with the old image and texture still in place.
    OverlayPicture picture;
    Status status = kStatusSuccess;
    if (kind == OverlayPictureKind::tga) {
        return kOverlayTgaRefused;
    } else if (kind == OverlayPictureKind::other) {
        status = loadKitOverlayPicture(path, maxSide, picture);
    } else {
        std::string bytes;
        status = readPictureFile(path, bytes);
        if (status != kStatusSuccess)
            return status;
        status = decodeOverlayPicture(
            kind, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), maxSide, picture);
        if (status != kStatusSuccess) {
            const char16_t* format = kind == OverlayPictureKind::png
                ? u"mwOverlayTexture::init: could not decode PNG file %s\n"
                : kind == OverlayPictureKind::jpeg ? u"mwOverlayTexture::init: could not decode JPG file %s\n"
                                                   : u"mwOverlayTexture::init: could not decode BMP file %s\n";
            logPrintf(gErrorChannel, format, name.c_str());
        }
    }
    if (status != kStatusSuccess)
        return status;
    // A new picture needs a texture of its own size and format.
    destroyTexture();
    adoptPicture(picture);
    imagePath = path;
    if (context == nullptr || createTexture(context) < 0)
        return kOverlayNoTexture;
    return kStatusSuccess;
}

int mwOverlayTexture::createTexture(igVisualContext* context)
{
    // One texture per overlay: a second call returns the existing one. load therefore has to
    // destroy the old texture before it gets here.
    if (texture_ >= 0)
        return texture_;
    if (context == nullptr || image_ == nullptr)
        return -1;
    const int texture
        = context->createTexture(int(image_->_px), int(image_->_py), image_->_pfmt, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
    if (texture < 0)
        return -1;
    // Clamping makes coordinates outside the image repeat its edge texels, which are transparent.
    // With a repeating wrap the picture would tile over the rest of the terrain.
    context->setTextureWrap(texture, IG_GFX_TEXTURE_WRAP_CLAMP, IG_GFX_TEXTURE_WRAP_CLAMP);
    context->setTextureMinFilter(texture, IG_GFX_TEXTURE_FILTER_LINEAR);
    context->setTextureMagFilter(texture, IG_GFX_TEXTURE_FILTER_LINEAR);
    // The members are set only after the context has taken the image. On refusal the new texture
    // is destroyed here, because nothing else would know its number.
    if (!context->setTextureImage(texture, image_)) {
        context->destroyTexture(texture);
        return -1;
    }
    texture_ = texture;
    context_ = context;
    const LabelServices& services = labelServices();
    // The service hooks are optional, so each is tested before it is called; with no driver
    // maximum 1.0 is passed.
    if (services.anisotropyUsable && services.anisotropyUsable()) {
        // The filtering call takes no texture argument, so the new texture is bound first.
        context->bindTexture(texture, 0);
        useAnisotropicFiltering(labelSettingFloat(services.anisotropyFraction, 0),
            services.driverMaxAnisotropy ? services.driverMaxAnisotropy() : 1.0f);
    }
    return texture_;
}

// Refuses a context other than the one that made the texture, since the same number there could
// name a different texture or none.
bool mwOverlayTexture::bindTexture(igVisualContext* context)
{
    if (!loaded || texture_ < 0 || context != context_)
        return false;
    return context->bindTexture(texture_, 0);
}

void mwOverlayTexture::setTransparency(float transparency)
{
    // Tested before the clamp, which would let NaN through because every comparison with it is
    // false. NaN also differs from itself, so it would mark the overlay modified on each call.
    if (std::isnan(transparency))
        return;
    transparency = std::clamp(transparency, 0.0f, 1.0f);
    if (transparency != transparency_)
        modified_ = true;
    transparency_ = transparency;
}

// Longitudes may pass 180, so an overlay across the date line is given as West 170, East 190; West
// 170, East -170 is refused because East must be the greater. The same 360 degree limit applies to
// latitudes.
bool mwOverlayTexture::boundsUsable(double north, double south, double east, double west)
{
    const double bounds[] = { north, south, east, west };
    for (double bound : bounds)
        if (!std::isfinite(bound) || std::fabs(bound) > kMaxBoundDegrees)
            return false;
    return north > south && east > west;
}

bool mwOverlayTexture::setBounds(double north, double south, double east, double west)
{
    // All four are checked before any is stored, so a refused call leaves a consistent set.
    if (!boundsUsable(north, south, east, west))
        return false;
    if (north != northDegrees || south != southDegrees || east != eastDegrees || west != westDegrees)
        modified_ = true;
    northDegrees = north;
    southDegrees = south;
    eastDegrees = east;
    westDegrees = west;
    // The new span may have reached or left a full turn.
    joinSides();
    return true;
}

void mwOverlayTexture::getBounds(double& north, double& south, double& east, double& west) const
{
    north = northDegrees;
    south = southDegrees;
    east = eastDegrees;
    west = westDegrees;
}

void mwOverlayTexture::getTextureMatrix(double a, double b, double c, double d, double out[16]) const
{
    // T translates the bounds' south-west corner to the origin, S scales the
    // bounds onto the picture's share of the padded image:
    // T x S = scale on the diagonal, (tx * sx, ty * sy) in the fourth row.
    const double tx = -((westDegrees / 180.0 + 1.0) / 2.0) - c;
    const double ty = -((southDegrees / 180.0 + 0.5) / 2.0) - d;
    // With a = 1, c = 0, West 0, East 90 and a width ratio of 1.024, tx is -0.5 and sx is 360 /
    // (90 x 1.024) = 3.90625. The east bound, u = 0.75, lands on 0.25 x 3.90625 = 0.9766, which is
    // 1000 / 1024: the picture's right edge within the padded image. East must differ from West,
    // and a from 0.
    const double sx = 360.0 / ((eastDegrees - westDegrees) * widthRatio_) / a;
    const double sy = 180.0 / ((northDegrees - southDegrees) * heightRatio_) / b;
    std::fill(out, out + 16, 0.0);
    out[0] = sx;
    out[5] = sy;
    out[10] = 1.0;
    // The offsets are multiplied by the scale because the translation is applied first.
    out[12] = tx * sx;
    out[13] = ty * sy;
    out[15] = 1.0;
}

void mwOverlayTexture::getTextureMatrix(float a, float b, float c, float d, igMatrix44f& out) const
{
    // Computed in double and narrowed only at the end, so the subtractions and divisions for small
    // bounds keep their precision.
    double matrix[16];
    getTextureMatrix(double(a), double(b), double(c), double(d), matrix);
    for (int i = 0; i < 16; ++i)
        out[i] = float(matrix[i]);
}

// Only the four corners are measured. For the whole globe they fall on the two poles, twice each,
// so with a radius of 1 the extents sum to 2 and the altitude is 1.6. The target point is the
// plain mean of the bounds, which holds across the date line too: 170 and 190 give 180.
mwOverlayTexture::Flight mwOverlayTexture::flightTarget() const
{
    BoxQuery box;
    box.makeEmpty();
    const double corners[4][2] = { { westDegrees, southDegrees }, { eastDegrees, southDegrees },
        { eastDegrees, northDegrees }, { westDegrees, northDegrees } };
    for (const auto& corner : corners) {
        // The conversion takes angles as fractions of 180 degrees, and a height of 0 puts the
        // corner on the surface.
        Vec3d point { corner[0] / 180.0, corner[1] / 180.0, 0.0 };
        geoToCartesian(point);
        box.extend(point);
    }
    const double size = (box.max.x - box.min.x) + (box.max.y - box.min.y) + (box.max.z - box.min.z);
    return { (westDegrees + eastDegrees) / 2.0, (southDegrees + northDegrees) / 2.0, kFlightAltitudeFactor * size };
}

// Works entirely through the settings tree; without a current arena or its root it does nothing.
void mwOverlayTexture::flyTo() const
{
    mwArena* arena = currentArena();
    mwValue* root = arena != nullptr ? arena->root : nullptr;
    if (root == nullptr)
        return;
    const Flight flight = flightTarget();
    const struct {
        const char16_t* path;
        double value;
    } writes[] = { { u"export.autopilot.longitude", flight.longitude },
        { u"export.autopilot.latitude", flight.latitude }, { u"export.autopilot.altitude", flight.altitude },
        { u"export.autopilot.attitude", 0.0 }, { u"export.autopilot.rotatude", 0.0 },
        { u"export.autopilot.velocitude", settingNumber(root->find(u"velocities.autoPilot"), 0.1) } };
    for (const auto& write : writes)
        setSettingNumber(root->find(write.path), write.value);
}

Status mwOverlayTexture::writeDescriptor(const std::filesystem::path& path)
{
    OverlayDescriptor descriptor;
    getBounds(descriptor.north, descriptor.south, descriptor.east, descriptor.west);
    descriptor.transparency = transparency_;
    descriptor.url = url;
    std::string bytes;
    // The text is built in memory first, so a URL that does not fit fails before the file on disk
    // is touched.
    if (!formatOverlayDescriptor(descriptor, bytes)) {
        logPrintf(
            gErrorChannel, u"mwOverlayTexture: the URL is too long for the descriptor %s\n", pathText(path).c_str());
        return kOverlayWriteFailed;
    }
    const int error = platform::writeFileAtomically(path.string(), bytes);
    if (error != 0) {
        logPrintf(gErrorChannel, u"mwOverlayTexture: could not write the descriptor %s (error %d)\n",
            pathText(path).c_str(), error);
        return kOverlayWriteFailed;
    }
    // Cleared only after a successful write; a failed save leaves the overlay marked as modified.
    modified_ = false;
    return kStatusSuccess;
}

uint32_t mwOverlayTexture::readDescriptor(const std::filesystem::path& path)
{
    std::string bytes;
    if (platform::readWholeFile(path.string(), bytes, kMaxDescriptorBytes) != 0)
        return 0;
    // Filled with the overlay's present values before parsing, so a tag the parser leaves alone
    // keeps its value when everything is copied back.
    OverlayDescriptor descriptor;
    getBounds(descriptor.north, descriptor.south, descriptor.east, descriptor.west);
    descriptor.transparency = transparency_;
    descriptor.url = url;
    const uint32_t mask = parseOverlayDescriptor(bytes, descriptor);
    // The bounds are stored as read, without the check setBounds makes. loadDescriptor makes it
    // afterwards and replaces unusable ones.
    northDegrees = descriptor.north;
    southDegrees = descriptor.south;
    eastDegrees = descriptor.east;
    westDegrees = descriptor.west;
    setTransparency(descriptor.transparency);
    url = descriptor.url;
    joinSides();
    return mask;
}

// Needs both all four bound tags and values that make sense together. North 10 with South 20 has
// every tag, yet fails the second test, so the bounds become the whole globe and the result is
// kOverlaySomeBounds.
Status mwOverlayTexture::loadDescriptor(const std::filesystem::path& path)
{
    const uint32_t mask = readDescriptor(path);
    descriptorMask = mask;
    if ((mask & kDescriptorBounds) == kDescriptorBounds
        && boundsUsable(northDegrees, southDegrees, eastDegrees, westDegrees))
        return kStatusSuccess;
    northDegrees = 90.0;
    southDegrees = -90.0;
    eastDegrees = 180.0;
    westDegrees = -180.0;
    // The reset span is a full turn, so the sides have to be joined even if the bounds just read
    // had parted them.
    joinSides();
    return (mask & kDescriptorBounds) == 0 ? kOverlayNoBounds : kOverlaySomeBounds;
}

// ---- the list

void initOverlayList(uint32_t capacity)
{
    OverlayList& list = overlayList();
    if (list.initialised)
        return;
    // Room for every entry is taken now, so adding up to the capacity does not reallocate the
    // storage overlayTextures hands out.
    list.entries.reserve(capacity);
    list.capacity = capacity;
    list.initialised = true;
}

void freeOverlayList()
{
    OverlayList& list = overlayList();
    for (mwOverlayTexture* overlay : list.entries)
        delete overlay;
    // Also resets the capacity and the initialised flag, which is what lets initOverlayList work
    // again.
    list = {};
}

Status addOverlay(mwOverlayTexture** overlay)
{
    *overlay = nullptr;
    OverlayList& list = overlayList();
    if (list.entries.size() >= list.capacity)
        return kOverlayListFull;
    auto* made = new (std::nothrow) mwOverlayTexture();
    if (made == nullptr)
        return kOverlayNoMemory;
    // Appended, so a new overlay is drawn after those already listed. The list owns it from here
    // on, and the caller's pointer is only a handle.
    list.entries.push_back(made);
    *overlay = made;
    return kStatusSuccess;
}

// Deletes only what the list holds: a null or unlisted pointer is just cleared, and the result is
// still success. Error paths can therefore call it without checking.
Status removeOverlay(mwOverlayTexture** overlay)
{
    OverlayList& list = overlayList();
    auto found = std::find(list.entries.begin(), list.entries.end(), *overlay);
    if (*overlay != nullptr && found != list.entries.end()) {
        list.entries.erase(found);
        delete *overlay;
    }
    *overlay = nullptr;
    return kStatusSuccess;
}

Status moveOverlayBefore(mwOverlayTexture* overlay, mwOverlayTexture* other)
{
    OverlayList& list = overlayList();
    auto found = std::find(list.entries.begin(), list.entries.end(), overlay);
    if (overlay == nullptr || other == nullptr || overlay == other || found == list.entries.end())
        return kStatusSuccess;
    // The target position is searched for after the erase, which shifts the later entries and
    // invalidates iterators to them. With A, B, C, moving A before C first leaves B, C and then
    // gives B, A, C.
    list.entries.erase(found);
    list.entries.insert(std::find(list.entries.begin(), list.entries.end(), other), overlay);
    return kStatusSuccess;
}

std::vector<mwOverlayTexture*>& overlayTextures()
{
    return overlayList().entries;
}

// ---- the bare load of a descriptor and its picture

namespace {

// The picture beside a descriptor: a regular file of the same name with
// another extension, the first in name order (so the choice never depends
// on the folder's listing order).
std::filesystem::path pictureBeside(const std::filesystem::path& descriptor)
{
    std::error_code error;
    std::filesystem::path best;
    // A bare file name has no parent path, so the current directory is searched.
    const std::filesystem::path folder = descriptor.has_parent_path() ? descriptor.parent_path() : ".";
    // With the error code overload a folder that cannot be opened gives an empty range, and the
    // result is an empty path.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& candidate = entry.path();
        // Leaving out the descriptor's own extension keeps the descriptor from being chosen as its
        // own picture.
        if (candidate.stem() != descriptor.stem() || !candidate.has_extension()
            || isMwaExtension(candidate.extension().u16string()) || !entry.is_regular_file(error))
            continue;
        // Keeps the smallest path seen so far: with map.jpg and map.png both present, map.jpg is
        // chosen in whichever order they are listed.
        if (best.empty() || candidate < best)
            best = candidate;
    }
    return best;
}

} // namespace

// The picture decides success and the descriptor does not: once the picture is loaded, missing or
// unusable bounds cost only a notice and the overlay stays, covering the globe.
Status loadOverlayPair(const std::filesystem::path& descriptor, igVisualContext* context)
{
    const std::filesystem::path picture = pictureBeside(descriptor);
    if (picture.empty()) {
        logPrintf(gErrorChannel, u"no picture beside the overlay descriptor %s\n", pathText(descriptor).c_str());
        return kOverlayCannotOpen;
    }
    mwOverlayTexture* overlay = nullptr;
    Status status = addOverlay(&overlay);
    if (status == kStatusSuccess)
        status = overlay->load(picture, context);
    if (status != kStatusSuccess) {
        logPrintf(gErrorChannel, u"the overlay %s was not loaded (0x%08X)\n", pathText(picture).c_str(), status);
        // When addOverlay itself failed the pointer is still null and this does nothing; otherwise
        // the half-made overlay leaves the list and is deleted.
        removeOverlay(&overlay);
        return status;
    }
    overlay->descriptorPath = descriptor;
    // Read after the picture, so the joinSides calls inside already have an image and a texture to
    // work on.
    const Status bounds = overlay->loadDescriptor(descriptor);
    if (bounds != kStatusSuccess)
        logPrintf(gNoticeChannel, u"the overlay descriptor %s gave %s bounds: the overlay covers the globe\n",
            pathText(descriptor).c_str(), bounds == kOverlayNoBounds ? u"no" : u"only some");
    return kStatusSuccess;
}
