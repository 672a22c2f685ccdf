#include "ImageryFakes.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

// Frees what the code under test did not give back.
ExactHeap::~ExactHeap()
{
    for (void* block : live_)
        std::free(block);
}

void* ExactHeap::allocate(size_t size)
{
    // Takes exactly the requested size, so a memory checker can see an access one byte past the
    // end. A size of 0 becomes 1 because malloc(0) may return null, which would look like a
    // failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        live_.insert(block);
    return block;
}

void ExactHeap::free(void* block)
{
    // Only a block that is still live is freed; a second free, a foreign pointer or null does
    // nothing.
    if (live_.erase(block) != 0)
        std::free(block);
}

// Expects width x height x 3 bytes of RGB without padding between the rows.
Bytes encodeJpeg(int width, int height, const Bytes& rgb)
{
    jpeg_compress_struct encoder {};
    jpeg_error_mgr error {};
    // Must be set before the encoder is created, since creation can already report errors. The
    // standard handler ends the process on a fatal one.
    encoder.err = jpeg_std_error(&error);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates one with malloc and leaves it to the caller to
    // free.
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // Reads in_color_space, so it comes after that; it also sets a default quality, so the quality
    // call follows it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 100, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    const size_t stride = size_t(width) * 3;
    while (encoder.next_scanline < encoder.image_height) {
        // The library's row type is not const, but compression only reads the row. Each write
        // advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + encoder.next_scanline * stride;
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // The size is final only after jpeg_finish_compress, and destroying the encoder leaves the
    // buffer alone.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A file that cannot be opened gives an empty result.
Bytes readSourceFile(const std::string& relativePath)
{
    std::ifstream in(std::string(OV3D_SOURCE_DIR) + "/" + relativePath, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string digitsOf(const CacheNodeId& id)
{
    std::string text;
    for (uint32_t i = 0; i < id.digitCount(); ++i)
        text += static_cast<char>('0' + id.digit(i));
    return text;
}

FakeTileStore::FakeTileStore(uint32_t texels, uint32_t bytesPerTexel)
    : texels_(texels)
    , bytesPerTexel_(bytesPerTexel)
{
}

FakeTileStore::~FakeTileStore() = default;

// Searches by address, as a node holds no link back to its entry. Null means that the node is not
// from this store.
FakeTileStore::Entry* FakeTileStore::entryOf(CacheNode* node)
{
    for (auto& [key, entry] : entries_)
        if (&entry->node == node)
            return entry.get();
    return nullptr;
}

// Equal ids share one node, and each call counts a reference that releaseNode() has to give back.
CacheNode* FakeTileStore::getNode(const CacheNodeId& id)
{
    auto& entry = entries_[Key { id.words[0], id.words[1], id.words[2], id.words[3] }];
    if (!entry) {
        entry = std::make_unique<Entry>();
        entry->node.id = id;
    }
    ++entry->references;
    return &entry->node;
}

void FakeTileStore::releaseNode(CacheNode* node)
{
    if (Entry* entry = entryOf(node))
        --entry->references;
}

// A refused load leaves the entry unloaded, so a later call succeeds once the predicates allow it.
const ImageryTile* FakeTileStore::load(Entry& entry)
{
    if (!entry.loaded) {
        if (failing(entry.node.id) || !available(entry.node.id))
            return nullptr;
        // Texel (x, y) holds x and y in its first two bytes and the id's
        // last word in the third, so an upload's source shows in its bytes.
        entry.pixels.assign(size_t { texels_ } * texels_ * bytesPerTexel_, 0);
        for (uint32_t y = 0; y < texels_; ++y)
            for (uint32_t x = 0; x < texels_; ++x) {
                uint8_t* texel = &entry.pixels[(size_t { y } * texels_ + x) * bytesPerTexel_];
                // Only the low eight bits fit: column 300 is stored as 44.
                texel[0] = static_cast<uint8_t>(x);
                texel[1] = static_cast<uint8_t>(y);
                if (bytesPerTexel_ > 2)
                    texel[2] = static_cast<uint8_t>(entry.node.id.words[2] >> 24);
            }
        entry.tile = ImageryTile { entry.pixels.data(), texels_, texels_, bytesPerTexel_, entry.pixels.size() };
        entry.loaded = true;
    }
    return &entry.tile;
}

const ImageryTile* FakeTileStore::getTile(CacheNode* node, int8_t priority)
{
    Entry* entry = entryOf(node);
    // Logged before the load, so requests that are answered with null show up as well.
    requests_.push_back({ node->id, priority, false });
    if (beforeAnswer)
        beforeAnswer(node->id, ++calls_);
    return entry != nullptr ? load(*entry) : nullptr;
}

const ImageryTile* FakeTileStore::getTileBlocking(CacheNode* node)
{
    Entry* entry = entryOf(node);
    requests_.push_back({ node->id, 0, true });
    return entry != nullptr ? load(*entry) : nullptr;
}

bool FakeTileStore::isLoaded(CacheNode* node)
{
    Entry* entry = entryOf(node);
    return entry != nullptr && entry->loaded;
}

// Asks the predicate alone, so a tile that is merely unavailable does not count as failed.
bool FakeTileStore::hasFailed(CacheNode* node)
{
    return failing(node->id);
}

// Zero once every getNode() has been matched by a release.
int FakeTileStore::references() const
{
    int sum = 0;
    for (const auto& [key, entry] : entries_)
        sum += entry->references;
    return sum;
}

void FakeTileStore::purge(const CacheNodeId& id)
{
    auto found = entries_.find(Key { id.words[0], id.words[1], id.words[2], id.words[3] });
    if (found != entries_.end()) {
        found->second->loaded = false;
        // Swapping with an empty buffer really frees the memory, which clear() would keep, so a
        // use of the old pixels can be detected.
        Bytes().swap(found->second->pixels);
    }
}

// Looks only: it neither loads the tile nor logs a request.
const ImageryTile* FakeTileStore::tileOf(const CacheNodeId& id) const
{
    auto found = entries_.find(Key { id.words[0], id.words[1], id.words[2], id.words[3] });
    return found != entries_.end() && found->second->loaded ? &found->second->tile : nullptr;
}
