// Decoding 256 x 256 RGB imagery tiles, single thread: the system's decoder
// against OpenJPEG on the same code streams, both ending with interleaved
// 8-bit samples. Goal: no slower than OpenJPEG, and well inside the worker's
// 8.3 ms pass. `ratio` alternates the two decoders decode by decode and
// reports own time / OpenJPEG time, so that a busy machine slows both alike.
#include "common/compress/wavelet/jp2k.h"

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Loads a whole fixture into memory, so the benchmarks read the disk once, before their timed
// loops. A file that cannot be opened gives an empty vector here, not an error.
std::vector<uint8_t> readStream(const char* name)
{
    std::ifstream in(
        std::string(OV3D_SOURCE_DIR) + "/tests/common/compress/wavelet/fixtures/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The two tile streams: lossless, and one layer at a 10:1 rate.
const char* const kStreams[] = { "rgb_256x256_rct.j2k", "rgb_256x256_lossy.j2k" };

void ownDecoder(benchmark::State& state)
{
    const std::vector<uint8_t> stream = readStream(kStreams[state.range(0)]);
    state.SetLabel(kStreams[state.range(0)]);
    // Each pass starts from a null image, and the buffer the decoder hands back is freed inside
    // the loop, so allocating and freeing count towards the measured time.
    for (auto _ : state) {
        uint8_t* image = nullptr;
        int width = 0, height = 0, components = 0;
        if (jp2k_decodeCodeStreamBuf(stream.data(), stream.size(), "0", &image, &width, &height, &components) != 0
            || width != 256) {
            // SkipWithError only marks the run as failed and does not leave the loop, hence the
            // break after it.
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image);
        std::free(image);
    }
}

// Cursor over a code stream in memory, handed to the OpenJPEG callbacks as their user pointer. The
// bytes are borrowed, so the vector must outlive the stream that reads them.
struct MemoryStream {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    const size_t left = s->bytes->size() - s->position;
    // OpenJPEG takes the all-ones size as end of stream, so an exhausted buffer must report that
    // value instead of 0.
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    // Short reads are normal near the end: with 100 bytes left and a far larger chunk requested,
    // 100 are copied and returned, and the next call reports the end.
    const size_t n = size < left ? size : left;
    std::memcpy(buffer, s->bytes->data() + s->position, n);
    s->position += n;
    return n;
}

OPJ_OFF_T skipMemory(OPJ_OFF_T count, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    const OPJ_OFF_T left = static_cast<OPJ_OFF_T>(s->bytes->size() - s->position);
    const OPJ_OFF_T n = count < left ? count : left;
    s->position += static_cast<size_t>(n);
    return n;
}

OPJ_BOOL seekMemory(OPJ_OFF_T offset, void* user)
{
    auto* s = static_cast<MemoryStream*>(user);
    // An offset equal to the size is accepted: it puts the cursor just past the last byte, where
    // the next read reports the end.
    if (offset < 0 || static_cast<size_t>(offset) > s->bytes->size())
        return OPJ_FALSE;
    s->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

// One decode through OpenJPEG into interleaved bytes; false on failure.
bool openJpegDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out)
{
    MemoryStream memory { &bytes, 0 };
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    // The null third argument means OpenJPEG has no function to free the user data, which is right
    // for a local variable. That variable has to stay alive until the stream is destroyed below.
    opj_stream_set_user_data(stream, &memory, nullptr);
    // OpenJPEG cannot ask a custom stream how long it is, so the byte count is given separately
    // from the callbacks.
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, readMemory);
    opj_stream_set_skip_function(stream, skipMemory);
    opj_stream_set_seek_function(stream, seekMemory);
    // The J2K codec reads a bare code stream, without the box structure of a JP2 file, to match
    // the .j2k fixtures.
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    // The order matters and the first failure stops the chain: the thread count is set between
    // setup and header, reading the header creates the image, and decoding fills its planes. Zero
    // threads keeps the work on the calling thread, so the comparison is single-threaded.
    bool ok = opj_setup_decoder(codec, &parameters) && opj_codec_set_threads(codec, 0)
        && opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image)
        && opj_end_decompress(codec, stream);
    if (ok) {
        const size_t count = image->numcomps;
        // The size of component 0 stands for all components, so this holds only for streams
        // without subsampling. A 256 x 256 RGB tile gives 65,536 samples per plane and 196,608
        // output bytes.
        const size_t samples = size_t { image->comps[0].w } * image->comps[0].h;
        out.resize(samples * count);
        for (size_t c = 0; c < count; ++c) {
            const OPJ_INT32* plane = image->comps[c].data;
            // OpenJPEG returns one plane of 32-bit values per component. Sample i of component c
            // goes to i * count + c, so green (c = 1) of pixel 2 in an RGB image lands at byte 7.
            // Values are clamped first because the cast alone would wrap: 260 becomes 255, not 4.
            for (size_t i = 0; i < samples; ++i)
                out[i * count + c] = static_cast<uint8_t>(plane[i] < 0 ? 0 : plane[i] > 255 ? 255 : plane[i]);
        }
    }
    // Cleanup runs for failed decodes too. If the header was never read, image is still null,
    // which opj_image_destroy accepts.
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return ok;
}

// One decode through this system's decoder into `out`; false on failure.
bool ownDecode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out)
{
    uint8_t* image = nullptr;
    int width = 0, height = 0, components = 0;
    if (jp2k_decodeCodeStreamBuf(bytes.data(), bytes.size(), "0", &image, &width, &height, &components) != 0)
        return false;
    // Copies the decoder's buffer so that both decoders end in a vector of the caller's, then
    // frees the original. The copy is part of the time that ratio measures for this side. When
    // decoding fails, out keeps its earlier contents.
    out.assign(image, image + static_cast<size_t>(width) * height * components);
    std::free(image);
    return true;
}

void openJpeg(benchmark::State& state)
{
    const std::vector<uint8_t> stream = readStream(kStreams[state.range(0)]);
    state.SetLabel(kStreams[state.range(0)]);
    // Declared outside the loop so its storage is reused: after the first pass the resize to the
    // same size allocates nothing.
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!openJpegDecode(stream, out)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

void ratio(benchmark::State& state)
{
    const std::vector<uint8_t> stream = readStream(kStreams[state.range(0)]);
    state.SetLabel(kStreams[state.range(0)]);
    std::vector<uint8_t> own, reference;
    // A fast decoder that decodes wrongly proves nothing.
    if (!ownDecode(stream, own) || !openJpegDecode(stream, reference) || own != reference) {
        state.SkipWithError("the decoders disagree");
        // SkipWithError does not return by itself; without this the timed loop would still follow.
        return;
    }
    using Clock = std::chrono::steady_clock;
    // The braces matter: a duration declared without them would start with an indeterminate count,
    // and both are summed into.
    Clock::duration ownTime {}, referenceTime {};
    for (auto _ : state) {
        // One clock reading ends the first decode and starts the second. Both durations are added
        // only after the second decode has finished, so the bookkeeping falls outside both
        // intervals.
        const Clock::time_point start = Clock::now();
        ownDecode(stream, own);
        const Clock::time_point middle = Clock::now();
        openJpegDecode(stream, reference);
        referenceTime += Clock::now() - middle;
        ownTime += middle - start;
        benchmark::DoNotOptimize(own.data());
        benchmark::DoNotOptimize(reference.data());
    }
    // A quotient of total times, not a mean of per-pass quotients: 3 s against 4 s gives 0.75, and
    // values below 1 mean this system's decoder is faster.
    state.counters["own/openjpeg"]
        = std::chrono::duration<double>(ownTime).count() / std::chrono::duration<double>(referenceTime).count();
}

// The argument is an index into kStreams, 0 for the lossless stream and 1 for the lossy one.
// Another stream needs a wider range in all three registrations.
BENCHMARK(ownDecoder)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(openJpeg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ratio)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
