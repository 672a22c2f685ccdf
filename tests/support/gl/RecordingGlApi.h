// A GL dispatch table for tests: every entry appends a readable record of the
// call ("glEnable(GL_DEPTH_TEST)") to a list, so a test compares the calls a
// piece of drawing code made with a golden list. Getters answer from a small
// settable state (driver strings, glGet values, an error flag) and the little
// a driver must track to answer them consistently: texture names handed out,
// the texture bound on each unit, the active units, what is enabled and the
// pixel-store state. Nothing is drawn.
//
// Pixel transfers touch client memory as a driver does, so that a buffer too
// short for what a call hands over shows under AddressSanitizer with no
// display: an upload (glTexImage1D/2D, glTexSubImage1D/2D, glDrawPixels,
// glBitmap, glColorTableEXT, glCompressedTexImage2DARB) reads every byte its
// format, type, size and the GL_UNPACK_* state reach, and a read-back
// (glReadPixels, glGetTexImage) writes every byte the GL_PACK_* state reaches
// with kReadBackByte. The extent is walked row by row as OpenGL's unpacking
// rules lay the rows out, independently of the program's own transfer
// checks.
//
// A RecordingGlApi makes itself the current table (setCurrentGlApi) for its
// lifetime and puts the previous one back when it goes. Its entries are plain
// functions that find their instance through the current table, so only the
// most recently made RecordingGlApi records. Main thread only, like GL.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gl/GlApi.h"

// One recorded call.
struct GlCall {
    GlEntry entry;
    std::vector<std::string> args; // each argument as printed
    std::vector<const void*> pointers; // the pointer arguments as passed, in order

    const char* name() const { return glEntryName(entry); }
    // "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)"
    std::string text() const;
};

class RecordingGlApi {
public:
    // The GL version the fake reports unless told otherwise, and its
    // extensions: every feature of GlCapabilities is present, so every
    // extension entry is filled.
    static constexpr const char* kDefaultVersion = "1.3 Recording";
    static constexpr const char* kDefaultExtensions
        = "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_texture_env_dot3 "
          "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_EXT_paletted_texture "
          "GL_EXT_packed_pixels GL_EXT_bgra GL_EXT_abgr GL_EXT_separate_specular_color "
          "GL_EXT_texture_filter_anisotropic GL_ARB_point_parameters GL_ARB_point_sprite "
          "GL_EXT_blend_minmax GL_EXT_blend_subtract GL_EXT_vertex_array";
    static constexpr const char* kDefaultGlxExtensions = "GLX_EXT_swap_control GLX_MESA_swap_control";
    // Texture units the fake has (GL_MAX_TEXTURE_UNITS_ARB), as Mesa.
    static constexpr int kDefaultTextureUnits = 8;
    // What a read-back writes into every byte it reaches.
    static constexpr unsigned char kReadBackByte = 0xA5;

    RecordingGlApi();
    ~RecordingGlApi();
    RecordingGlApi(const RecordingGlApi&) = delete;
    RecordingGlApi& operator=(const RecordingGlApi&) = delete;

    GlApi& api() { return api_; }

    // The calls so far, oldest first.
    const std::vector<GlCall>& calls() const { return calls_; }
    // Every call as text, or only the calls of one entry.
    std::vector<std::string> callTexts() const;
    std::vector<std::string> callTexts(GlEntry entry) const;
    void clearCalls() { calls_.clear(); }

    // What glGetString answers for name (GL_VENDOR, GL_RENDERER, GL_VERSION,
    // GL_EXTENSIONS); null makes it answer null. Changing the version or the
    // extensions decides the capabilities again and fills or clears the
    // extension entries as the loader would.
    void setString(GLenum name, const char* value);
    // The GLX extension string; decides which swap-interval entry is filled.
    void setGlxExtensions(const char* value);

    // What glGetIntegerv/Floatv/Doublev/Booleanv answer for pname. A pname
    // without a value raises GL_INVALID_ENUM and leaves the output alone, as a
    // driver does for names it does not know.
    void setValue(GLenum pname, std::vector<double> values);
    void removeValue(GLenum pname);

    // Sets the error flag as a failing call would: the first error stays until
    // glGetError reads and clears it.
    void raiseError(GLenum error);

    // What glXSwapIntervalMESA and glXSwapIntervalSGI answer (0 succeeds).
    void setSwapIntervalResult(int result) { swapIntervalResult_ = result; }

    // Tracked state.
    unsigned activeTextureUnit() const { return activeUnit_; }
    unsigned clientActiveTextureUnit() const { return clientUnit_; }
    GLuint boundTexture(unsigned unit) const;
    // cap as glIsEnabled sees it; per-unit capabilities (texturing, texture
    // coordinate generation and arrays) on the given unit.
    bool isEnabled(GLenum cap, unsigned unit = 0) const;
    // Texture names handed out by glGenTextures and not deleted.
    const std::set<GLuint>& liveTextures() const { return liveTextures_; }
    // Display-list names handed out by glGenLists and not deleted.
    const std::set<GLuint>& liveLists() const { return liveLists_; }
    // Client bytes the pixel transfers so far read and wrote.
    size_t bytesRead() const { return bytesRead_; }
    size_t bytesWritten() const { return bytesWritten_; }

private:
    friend struct RecordingGlApiAccess;

    static constexpr unsigned kMaxTrackedUnits = 32; // GL_TEXTURE0 .. GL_TEXTURE31

    // How the fake answers and what it tracks, one routine per entry that
    // has more to do than record.
    GLenum takeError();
    const GLubyte* string(GLenum name);
    template <typename T> void getValues(GLenum pname, T* out);
    void enable(GLenum cap, bool on, bool client);
    bool enabledNow(GLenum cap);
    void selectUnit(GLenum texture, bool client);
    void bindTexture(GLenum target, GLuint name);
    void genTextures(GLsizei count, GLuint* names);
    void deleteTextures(GLsizei count, const GLuint* names);
    GLuint genLists(GLsizei range);
    void deleteLists(GLuint first, GLsizei range);
    int swapIntervalResult() const { return swapIntervalResult_; }
    void pixelStore(GLenum pname, double value);
    // Reads (unpack) or writes (pack) the client memory of a transfer.
    void readPixelRows(GLenum format, GLenum type, GLsizei width, GLsizei height, const void* pixels);
    void writePixelRows(GLenum format, GLenum type, GLsizei width, GLsizei height, void* pixels);
    void compressedImage(GLenum internalFormat, GLsizei width, GLsizei height, GLsizei imageSize, const void* data);
    // Level sizes of the texture bound on the active unit, for glGetTexImage.
    void defineLevel(GLenum target, GLint level, GLsizei width, GLsizei height);
    void getTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);
    int textureUnits() const;
    void decideCapabilities();

    GlApi api_;
    GlApi* previous_ = nullptr;
    std::vector<GlCall> calls_;

    std::map<GLenum, std::optional<std::string>> strings_;
    std::map<GLenum, std::vector<double>> values_;
    GLenum error_ = GL_NO_ERROR;
    int swapIntervalResult_ = 0;

    unsigned activeUnit_ = 0;
    unsigned clientUnit_ = 0;
    GLuint bound_[kMaxTrackedUnits] = {};
    std::set<std::pair<GLenum, unsigned>> enabled_;
    std::set<GLuint> liveTextures_;
    GLuint nextTexture_ = 1;
    std::set<GLuint> liveLists_;
    GLuint nextList_ = 1;

    // GL_PACK_* (index 0) and GL_UNPACK_* (index 1): row length, skip rows,
    // skip pixels, alignment.
    struct PixelStore {
        long rowLength = 0;
        long skipRows = 0;
        long skipPixels = 0;
        long alignment = 4;
    };
    PixelStore pack_;
    PixelStore unpack_;
    std::map<std::pair<GLuint, GLint>, std::pair<GLsizei, GLsizei>> levels_; // (texture, level) -> size
    size_t bytesRead_ = 0;
    size_t bytesWritten_ = 0;
};
