// mwOverlayTexture: a picture the user drapes over the terrain between four
// bounds of latitude and longitude (a scanned map, a photo), with an opacity,
// and the process-wide OverlayList the terrain manager draws after the
// terrain, in list order.
//
// An overlay owns its image (padded to powers of two; the image owns its
// texels, so the texture that holds the image never outlives them) and its
// texture in the context that made it; destroying the overlay destroys both.
// Bounds are checked before they reach the texture matrix: the matrix divides
// by East - West and North - South. The descriptor beside the picture is
// written atomically (OverlayDescriptor.h). Main thread only.
#pragma once

#include "common/base/Status.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class igImage;
struct OverlayPicture;
class igVisualContext;
struct igMatrix44f;

// Status codes of loading and of the list.
constexpr Status kOverlayBadImageFormat = appError(0x05); // converts neither to RGBA 8888 nor LA 88
constexpr Status kOverlayNoMemory = appError(0x06); // also: the picture could not be read
constexpr Status kOverlayCannotOpen = appError(0x07);
constexpr Status kOverlayEmptyFile = appError(0x08); // also: refused by the kit, descriptor not created
constexpr Status kOverlayWriteFailed = appError(0x09);
constexpr Status kOverlayListFull = appError(0x18);
constexpr Status kOverlaySomeBounds = appError(0x19); // bounds reset to the whole globe
constexpr Status kOverlayNoBounds = appError(0x1B);
constexpr Status kOverlayBadLayout = appError(0x1A);
constexpr Status kOverlayTgaRefused = appError(0x1F);
constexpr Status kOverlayNoTexture = appError(0x21); // also: larger than the context's largest texture

// A picture file larger than this is not read: the decoders cap their output
// at kMaxDecodedImageBytes, and no compressed picture is bigger than its pixels.
constexpr uintmax_t kMaxOverlayFileBytes = uintmax_t(256) << 20;

// The largest texture side assumed when the context cannot say (no GL yet).
constexpr uint32_t kFallbackMaxTextureSide = 8192;

class mwOverlayTexture {
public:
    mwOverlayTexture() = default;
    mwOverlayTexture(const mwOverlayTexture&) = delete;
    mwOverlayTexture& operator=(const mwOverlayTexture&) = delete;
    // Destroys the texture in its context and releases the image.
    virtual ~mwOverlayTexture();

    // Loads the picture by the path's extension and makes its texture in
    // context (the drawables' context when null). On failure the overlay
    // keeps the picture it had.
    Status load(const std::filesystem::path& path, igVisualContext* context = nullptr);
    // The texture of the loaded image in context; -1 when it cannot be made.
    int createTexture(igVisualContext* context);
    // Binds the overlay's image on unit 0; false when none is loaded.
    virtual bool bindTexture(igVisualContext* context);

    // 0 (clear) to 1 (opaque); values outside are clamped, NaN is ignored.
    void setTransparency(float transparency);
    virtual float getTransparency() const { return transparency_; }
    // False, changing nothing, for bounds that are not finite, beyond two
    // turns, or empty (North <= South or East <= West).
    bool setBounds(double north, double south, double east, double west);
    void getBounds(double& north, double& south, double& east, double& west) const;
    static bool boundsUsable(double north, double south, double east, double west);
    bool isPlacementEditable() const { return placementEditable_; }
    void setPlacementEditable(bool editable) { placementEditable_ = editable; }

    // The matrix that maps the terrain's texture coordinates u = L/360 + 0.5,
    // v scaled by (a, b) and offset by (c, d), onto the picture: longitude
    // West to East and latitude South to North cover the picture exactly,
    // the rest falls on its transparent border or padding. Row-major, row
    // vectors: translate, then scale.
    void getTextureMatrix(double a, double b, double c, double d, double out[16]) const;
    virtual void getTextureMatrix(float a, float b, float c, float d, igMatrix44f& out) const;

    // The autopilot's target that shows the whole overlay.
    struct Flight {
        double longitude = 0, latitude = 0; // degrees
        double altitude = 0; // earth radii
    };
    Flight flightTarget() const;
    // Sends the autopilot there (root.export.autopilot, notified).
    void flyTo() const;

    // The descriptor beside the picture (see OverlayDescriptor.h).
    Status writeDescriptor(const std::filesystem::path& path);
    Status saveDescriptor() { return writeDescriptor(descriptorPath); }
    // The presence mask of the tags read (0 when the file cannot be read).
    uint32_t readDescriptor(const std::filesystem::path& path);
    // 0 with all four bounds; kOverlayNoBounds with none; kOverlaySomeBounds,
    // the bounds reset to the whole globe, with some, or with four that
    // setBounds refuses. Transparency and URL are kept in every case.
    Status loadDescriptor(const std::filesystem::path& path);

    igImage* image() const { return image_; }
    int texture() const { return texture_; }
    uint32_t imageWidth() const { return imageWidth_; }
    uint32_t imageHeight() const { return imageHeight_; }
    double widthRatio() const { return widthRatio_; }
    double heightRatio() const { return heightRatio_; }
    bool modified() const { return modified_; }

    std::filesystem::path imagePath;
    std::filesystem::path descriptorPath;
    std::string url = "NONE"; // UTF-8; where the picture came from, "NONE" for a local file
    uint32_t descriptorMask = 0;

    // Read by the terrain's overlay pass.
    bool enabled = true; // the overlays pane's check box
    bool loaded = false;
    double northDegrees = 90.0;
    double southDegrees = -90.0;
    double eastDegrees = 180.0;
    double westDegrees = -180.0;

private:
    // Takes the picture's image (one reference) as the overlay's.
    void adoptPicture(OverlayPicture& picture);
    void destroyTexture();
    // Makes the picture's west and east columns opaque as they were while
    // the overlay goes once around the globe (they meet at the seam), and
    // transparent otherwise.
    void joinSides();

    igImage* image_ = nullptr;
    std::vector<uint8_t> westAlpha_, eastAlpha_;
    bool sidesJoined_ = false;
    igVisualContext* context_ = nullptr;
    int texture_ = -1;
    bool modified_ = false;
    bool placementEditable_ = false;
    uint32_t imageWidth_ = 0;
    uint32_t imageHeight_ = 0;
    double widthRatio_ = 1.0;
    double heightRatio_ = 1.0;
    float transparency_ = 1.0f;
};

// ---- OverlayList: the overlays in drawing order, at most `capacity`.

// Once only; later calls do nothing.
void initOverlayList(uint32_t capacity);
// Destroys the overlays left and frees the list (initOverlayList works again).
void freeOverlayList();
// kOverlayListFull when the list holds its capacity (or was never made).
Status addOverlay(mwOverlayTexture** overlay);
// Destroys the overlay when listed; *overlay becomes null in every case.
Status removeOverlay(mwOverlayTexture** overlay);
// Moves overlay just before other (to the end when other is not listed).
Status moveOverlayBefore(mwOverlayTexture* overlay, mwOverlayTexture* other);
// The listed overlays, in drawing order (empty before initOverlayList). The
// list's own storage: only the list operations above change it in the program.
std::vector<mwOverlayTexture*>& overlayTextures();

// The descriptor's bare load: a new overlay with the picture beside the
// descriptor (the same name with a picture's extension) and the
// descriptor's bounds. On failure no overlay is added.
Status loadOverlayPair(const std::filesystem::path& descriptor, igVisualContext* context = nullptr);
