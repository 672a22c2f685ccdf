// The small textures every part of the view draws: icon sheets addressed by a
// gid word (texture id in bits 8-31, icon cell in the low byte) and pictures
// named by the data server. Each entry loads its PNG once, uploads at its
// first bind and fills texture coordinates of the asked-for cell into the
// caller's vertex array. A texture that cannot be loaded stays in the table
// as unavailable: it binds to nothing, so callers draw untextured, and it is
// not tried again. Textures live until the table goes. Main thread only.
//
// Icon sheets come from the resource bundle (PNG resources 138-143), else
// from "bitmap-<id>.png" in the bitmap folder. Named pictures live in the
// icon cache folder; missing ones are downloaded by the IconFetcher and
// loaded once they arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class IconFetcher;
class igImage;
class igVertexArray;
class igVisualContext;

// The bytes of PNG resource id; false when the bundle has none.
using PngResourceLoader = std::function<bool(int id, std::vector<uint8_t>& bytes)>;

// Reads "<folder>/png-<id>.png".
PngResourceLoader folderResourceLoader(std::string folder);

// The PNG resource of an icon sheet's texture id: ids 0-4 are resources
// 139-143, id 8 is 138; none (-1) for the rest.
int resourceForTextureId(uint32_t id);

struct IconCell {
    float u = 0.0f;
    float v = 0.0f;
    float width = 0.12f;
    float height = 0.12f;
};

class mwTexture {
public:
    static constexpr uint32_t kNamedGid = 0xFFFFFF;
    // Upload kinds: 1 luminance, 2 luminance-alpha, 3 RGB, 4 RGBA.
    static constexpr uint32_t kTypeRgba = 4;

    mwTexture() = default;
    ~mwTexture();
    mwTexture(const mwTexture&) = delete;
    mwTexture& operator=(const mwTexture&) = delete;

    // 0 when unavailable; else uploads at the first call, enables texture
    // unit 0, binds the texture there and returns 1.
    int bind(igVisualContext* context, int filter);

    // Cell origin and size of a gid word in its icon sheet.
    static IconCell getIconCell(uint32_t gidWord);

    bool isUnavailable() const { return unavailable; }
    uint32_t getHandle() const { return handle; }

    uint32_t gid = kNamedGid;
    std::vector<uint8_t> pixels; // RGBA, bottom row first
    igImage* image = nullptr; // one reference until the upload
    igVisualContext* context = nullptr;
    uint32_t handle = 0;
    uint32_t frameStamp = 0;
    uint32_t useCount = 0;
    uint32_t type = kTypeRgba;
    bool bound = false;
    bool unavailable = true;
    std::string name; // named textures
    std::string url;
    const class TextureTable* table = nullptr; // for the anisotropy of uploads

private:
    friend class TextureTable;
    // Decodes PNG bytes into pixels and image; false (logged with the gid)
    // when they are not a picture.
    bool loadPng(const uint8_t* data, size_t length, uint32_t logId);
    // Reads path and loads it; false, logged with the gid, when it cannot.
    bool loadFile(const std::string& path, uint32_t logId);
    void releaseImage();

    mwTexture* next_ = nullptr; // next texture of the same bucket
};

class TextureTable {
public:
    static constexpr uint32_t kDefaultBuckets = 1007;

    explicit TextureTable(uint32_t buckets = kDefaultBuckets);
    ~TextureTable();
    TextureTable(const TextureTable&) = delete;
    TextureTable& operator=(const TextureTable&) = delete;

    // Where icon sheets and named pictures come from. Without a resource
    // loader only bitmap files serve; without a fetcher nothing downloads.
    void setResourceLoader(PngResourceLoader loader) { resources_ = std::move(loader); }
    void setBitmapFolder(std::string folder) { bitmapFolder_ = std::move(folder); }
    void setIconFetcher(IconFetcher* fetcher) { fetcher_ = fetcher; }
    // What the driver offers for anisotropic filtering (0: none) and the
    // share of it the user asked for (clamped to 0..1).
    void setAnisotropy(float driverMaximum, float fraction);
    float anisotropyFor() const;

    // The texture of gid >> 8, created and loaded on first use; fills the
    // cell's strip coordinates into vertices when given.
    mwTexture* getByGid(uint32_t gidWord, igVertexArray* vertices);
    // The named texture, created on first use; fills quad coordinates (upper
    // half of the picture when half has 0x20). Null for an unsafe name.
    mwTexture* getByName(const std::u16string& name, igVertexArray* vertices, uint32_t half);

    uint32_t textureCount() const { return created_; }

    // Strip coordinates of a cell for n vertices laid out in pairs; nothing
    // for n <= 2, which has no width to spread over.
    static void fillIconStrip(igVertexArray* vertices, const IconCell& cell);
    static void fillQuad(igVertexArray* vertices, uint32_t half);

private:
    void loadById(mwTexture* texture, uint32_t id);
    void collectDownloads();

    uint32_t created_ = 0;
    std::vector<mwTexture*> buckets_;
    std::vector<std::unique_ptr<mwTexture>> owned_;
    std::vector<std::string> names_; // in request order
    std::vector<mwTexture*> named_; // parallel to names_
    std::unordered_map<std::string, size_t> nameIndex_;
    PngResourceLoader resources_;
    std::string bitmapFolder_ = ".";
    IconFetcher* fetcher_ = nullptr;
    float driverAnisotropy_ = 0.0f;
    float anisotropyFraction_ = 0.0f;
};
