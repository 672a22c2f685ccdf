/*
 * Plays the part of an OpenGL driver: functions generated from the entry lists print their
 * arguments, append the call to a log and then answer from a small model of GL state. Constructing
 * a RecordingGlApi fills its function table and makes it current; the generated functions carry no
 * object, so they find the fake through the owner pointer of the current table. Pixel transfers
 * really read or write client memory row by row under the stored pack and unpack settings, so a
 * short buffer shows up as a memory fault. The version and extension strings decide which
 * extension entries are loaded, and changing them loads the entries again. The first error raised
 * is kept until GetError collects it.
 */
#include "support/gl/RecordingGlApi.h"

#include <GL/glext.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "platform/gl/GlLoader.h"
#include "support/gl/GlEnumNames.h"

namespace {

// Parameter letters of every entry (GlEntryPoints.h), in GlEntry order.
constexpr std::string_view kKinds[] = {
#define OV3D_GL_CORE_KINDS(name, kinds) kinds,
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_CORE_KINDS)
#undef OV3D_GL_CORE_KINDS
#define OV3D_GL_EXTENSION_KINDS(name, type, kinds, feature, base) kinds,
        OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_EXTENSION_KINDS)
#undef OV3D_GL_EXTENSION_KINDS
#define OV3D_GLX_KINDS(name, type, kinds, symbol) kinds,
            OV3D_GLX_ENTRY_POINTS(OV3D_GLX_KINDS)
#undef OV3D_GLX_KINDS
};
// The recorder indexes this table by GlEntry, so the three lists have to be expanded in the order
// of the enumeration. A differing number of entries stops the build here.
static_assert(std::size(kKinds) == static_cast<size_t>(GlEntry::Count));

// Gives a number the text used in call records. Floating values take the shortest form that reads
// back as the same value, so 0.1f prints as 0.1 and not with the digits of its widened double.
template <typename T> std::string number(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        // The shortest form of a float or double needs at most 24 characters, so the conversion
        // cannot run out of room and its error code needs no check.
        char text[32];
        auto result = std::to_chars(text, text + sizeof text, value);
        return std::string(text, result.ptr);
    } else {
        return std::to_string(+value); // + promotes the byte types to int
    }
}

// Length of the array a 'V' parameter points to, from the enumeration before it.
size_t vectorLength(GLenum pname)
{
    switch (pname) {
    case GL_POSITION:
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_FOG_COLOR:
    case GL_TEXTURE_ENV_COLOR:
    case GL_LIGHT_MODEL_AMBIENT:
    case GL_OBJECT_PLANE:
    case GL_EYE_PLANE:
    case GL_TEXTURE_BORDER_COLOR:
        return 4;
    case GL_SPOT_DIRECTION:
    case GL_COLOR_INDEXES:
    case GL_POINT_DISTANCE_ATTENUATION_ARB:
        return 3;
    // Other parameters hold a single value, such as GL_SHININESS or GL_FOG_DENSITY. A longer guess
    // here would read past the caller's variable.
    default:
        return 1;
    }
}

// Prints the arguments of one call, left to right, by their letters.
class ArgumentPrinter {
public:
    // Keeps a reference to the call and fills it in place, so the record must outlive the printer
    // and stay where it is until the last argument is added.
    ArgumentPrinter(std::string_view kinds, GlCall& call)
        : kinds_(kinds)
        , call_(call)
    {
    }

    // Consumes one letter per argument. The order matters beyond the letters: an array's length
    // comes from an enumeration or count that was added before it, as in a light parameter
    // followed by its values.
    template <typename T> void add(T value)
    {
        char kind = kinds_[index_++];
        if constexpr (std::is_pointer_v<T>) {
            // The address is stored beside the text, because the text shows only the contents or
            // the word ptr.
            call_.pointers.push_back(reinterpret_cast<const void*>(value));
            call_.args.push_back(pointer(kind, value));
        } else {
            call_.args.push_back(scalar(kind, value));
            if (kind == 'e')
                lastEnum_ = static_cast<GLenum>(value);
            // Integers of any letter overwrite the count, so an 'n' array is as long as the latest
            // integer before it says.
            if constexpr (std::is_integral_v<T>)
                lastCount_ = static_cast<long long>(value);
        }
    }

private:
    // Prints a value by its letter. Floating arguments skip the switch whatever their letter, and
    // a letter without a rule prints the plain number.
    template <typename T> std::string scalar(char kind, T value) const
    {
        if constexpr (std::is_integral_v<T>) {
            auto bits = static_cast<GLenum>(value);
            switch (kind) {
            case 'e':
                if (bits == 0 || bits == 1)
                    return bits == 0 ? "GL_ZERO" : "GL_ONE";
                // A 3 leaves the switch and prints as 3, where glEnumText would give 0x0003.
                if (bits < 0x100) // a component count where a format may stand
                    break;
                return glEnumText(bits);
            // This letter suits parameters that take either a constant or a plain number: a named
            // value from 0x100 up prints as its name, and the rest print in decimal, not in hex.
            case 'E':
                if (bits >= 0x100 && glEnumName(bits))
                    return glEnumName(bits);
                break;
            case 'd':
                return glPrimitiveText(bits);
            case 'm':
                return glMaskText(bits);
            // A boolean outside 0 and 1 keeps its number, so an odd value stays visible in the
            // record.
            case 'z':
                return bits == GL_TRUE ? "GL_TRUE" : bits == GL_FALSE ? "GL_FALSE" : number(value);
            default:
                break;
            }
        }
        return number(value);
    }

    // Copies the pointed-to values into the text at once, since the caller may change or free the
    // array after the call. Only arrays whose length is known from the letter are read.
    template <typename T> std::string pointer(char kind, T value) const
    {
        if (!value)
            return "null";
        using Element = std::remove_cv_t<std::remove_pointer_t<T>>;
        // A void pointer has no element type to print, so pixel data and the like end up as ptr.
        if constexpr (std::is_arithmetic_v<Element>) {
            size_t length = 0;
            // Digits give the length directly, 'M' is a 4 x 4 matrix, and the other two letters
            // look back at earlier arguments. A negative count is taken as zero so that it does
            // not become a huge unsigned length.
            if (kind >= '1' && kind <= '4')
                length = static_cast<size_t>(kind - '0');
            else if (kind == 'M')
                length = 16;
            else if (kind == 'V')
                length = vectorLength(lastEnum_);
            else if (kind == 'n')
                length = lastCount_ > 0 ? static_cast<size_t>(lastCount_) : 0;
            // An 'n' array of no elements prints as {}, which tells an empty list from a pointer
            // whose contents are not shown.
            if (length > 0 || kind == 'n') {
                std::string text = "{";
                for (size_t i = 0; i < length; ++i) {
                    if (i)
                        text += ", ";
                    text += number(value[i]);
                }
                return text + "}";
            }
        }
        return "ptr";
    }

    std::string_view kinds_;
    GlCall& call_;
    size_t index_ = 0;
    // The latest 'e' argument, which sizes a following 'V' array.
    GLenum lastEnum_ = 0;
    // The latest integer argument, which sizes a following 'n' array.
    long long lastCount_ = 0;
};

// One pixel group of a transfer as OpenGL counts it: elements
// of elementBytes each (a packed type is one element); a bitmap is one bit a
// pixel.
struct PixelGroup {
    // Zero for a bitmap, so it must not be used as a divisor before the bitmap case has been
    // handled.
    size_t elementBytes = 0;
    size_t elements = 0;
    bool bitmap = false;
};

// The group of format and type, or the error GL raises for the pair.
GLenum pixelGroupOf(GLenum format, GLenum type, PixelGroup* group)
{
    size_t components = 0;
    switch (format) {
    case GL_COLOR_INDEX:
    case GL_STENCIL_INDEX:
    case GL_DEPTH_COMPONENT:
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        components = 2;
        break;
    case GL_RGB:
    case GL_BGR:
        components = 3;
        break;
    case GL_RGBA:
    case GL_BGRA:
    case GL_ABGR_EXT:
        components = 4;
        break;
    default:
        return GL_INVALID_ENUM;
    }
    size_t packedComponents = 0;
    switch (type) {
    case GL_BITMAP:
        // One bit a pixel can only carry an index, so colour formats are refused with an
        // enumeration error, not as a mismatched pair.
        if (format != GL_COLOR_INDEX && format != GL_STENCIL_INDEX)
            return GL_INVALID_ENUM;
        *group = { 0, 1, true };
        return GL_NO_ERROR;
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        *group = { 1, components, false };
        return GL_NO_ERROR;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
        *group = { 2, components, false };
        return GL_NO_ERROR;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        *group = { 4, components, false };
        return GL_NO_ERROR;
    // From here on the types are packed: one element holds the whole pixel, so the element count
    // is 1 whatever the format. The format's own count serves only for the comparison at the end.
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
        *group = { 1, 1, false };
        packedComponents = 3;
        break;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
        *group = { 2, 1, false };
        packedComponents = 3;
        break;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        *group = { 2, 1, false };
        packedComponents = 4;
        break;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        *group = { 4, 1, false };
        packedComponents = 4;
        break;
    default:
        return GL_INVALID_ENUM;
    }
    // GL_UNSIGNED_SHORT_5_6_5 carries 3 components, so it passes with GL_RGB and is an invalid
    // operation with GL_RGBA. The group is already filled in by then, so callers must look at the
    // result before using it.
    return packedComponents == components ? GL_NO_ERROR : GL_INVALID_OPERATION;
}

// Tells the switches that each texture unit has for itself from those that exist once. The latter
// are stored under unit 0, and every access to the enabled set has to follow the same rule to find
// them.
bool isUnitCapability(GLenum cap)
{
    switch (cap) {
    case GL_TEXTURE_1D:
    case GL_TEXTURE_2D:
    case GL_TEXTURE_GEN_S:
    case GL_TEXTURE_GEN_T:
    case GL_TEXTURE_GEN_R:
    case GL_TEXTURE_GEN_Q:
    case GL_TEXTURE_COORD_ARRAY:
        return true;
    default:
        return false;
    }
}

} // namespace

// The entries of the fake: one plain function per GlEntry, generated from the
// entry's own signature.
struct RecordingGlApiAccess {
    // Finds the fake behind the current table. The cast relies on owner being set by the
    // RecordingGlApi constructor; with no table or no owner there is no log to write to, so the
    // process stops at the stray call.
    static RecordingGlApi& active()
    {
        GlApi* current = currentGlApi();
        if (!current || !current->owner) {
            std::fprintf(stderr, "RecordingGlApi: a recorded GL entry was called while no RecordingGlApi is current\n");
            std::abort();
        }
        return *static_cast<RecordingGlApi*>(current->owner);
    }

    // Left undefined on purpose of matching: only the specialisation below, which takes a function
    // pointer type apart, can be used, so an entry with another kind of type does not compile.
    template <GlEntry Id, typename Function> struct Recorder;

    template <GlEntry Id, typename Result, typename... Args> struct Recorder<Id, Result (*)(Args...)> {
        // The function whose address goes into the table. Its signature is exactly the entry's, so
        // it can be called through the GL function pointer without a cast in the core table.
        static Result call(Args... args)
        {
            constexpr std::string_view kinds = kKinds[static_cast<size_t>(Id)];
            static_assert(kinds.size() == sizeof...(Args), "parameter letters do not match the GL signature");
            RecordingGlApi& fake = active();
            GlCall record { Id, {}, {} };
            ArgumentPrinter printer(kinds, record);
            (printer.add(args), ...);
            // Logging comes before the response, so output arrays appear as the caller passed them
            // and calls that end in a GL error are recorded too. The printer refers to the record
            // and must be finished before this move.
            fake.calls_.push_back(std::move(record));
            return respond(fake, args...);
        }

        // Picks the behaviour at compile time. The branches not taken are discarded for each
        // entry, which is what lets them unpack argument lists of different lengths and types in
        // one function.
        static Result respond(RecordingGlApi& fake, Args... args)
        {
            constexpr GlEntry entry = Id;
            if constexpr (entry == GlEntry::GetError) {
                return fake.takeError();
            } else if constexpr (entry == GlEntry::GetString) {
                return fake.string(args...);
            } else if constexpr (entry == GlEntry::GetIntegerv || entry == GlEntry::GetFloatv
                || entry == GlEntry::GetDoublev || entry == GlEntry::GetBooleanv) {
                fake.getValues(args...);
            } else if constexpr (entry == GlEntry::Enable || entry == GlEntry::Disable) {
                fake.enable(args..., entry == GlEntry::Enable, false);
            } else if constexpr (entry == GlEntry::EnableClientState || entry == GlEntry::DisableClientState) {
                fake.enable(args..., entry == GlEntry::EnableClientState, true);
            } else if constexpr (entry == GlEntry::IsEnabled) {
                return fake.enabledNow(args...) ? GL_TRUE : GL_FALSE;
            } else if constexpr (entry == GlEntry::ActiveTextureARB || entry == GlEntry::ClientActiveTextureARB) {
                fake.selectUnit(args..., entry == GlEntry::ClientActiveTextureARB);
            } else if constexpr (entry == GlEntry::BindTexture) {
                fake.bindTexture(args...);
            } else if constexpr (entry == GlEntry::GenTextures) {
                fake.genTextures(args...);
            } else if constexpr (entry == GlEntry::DeleteTextures) {
                fake.deleteTextures(args...);
            } else if constexpr (entry == GlEntry::IsTexture) {
                return fake.liveTextures_.count(args...) ? GL_TRUE : GL_FALSE;
            } else if constexpr (entry == GlEntry::GenLists) {
                return fake.genLists(args...);
            } else if constexpr (entry == GlEntry::DeleteLists) {
                fake.deleteLists(args...);
            } else if constexpr (entry == GlEntry::IsList) {
                return fake.liveLists_.count(args...) ? GL_TRUE : GL_FALSE;
            } else if constexpr (entry == GlEntry::AreTexturesResident) {
                return GL_TRUE; // all resident: GL then leaves the output alone
            } else if constexpr (entry == GlEntry::SwapIntervalMESA || entry == GlEntry::SwapIntervalSGI) {
                return fake.swapIntervalResult();
            } else if constexpr (entry == GlEntry::PixelStorei || entry == GlEntry::PixelStoref) {
                // The integer and float forms share one path; the value travels as a double and is
                // rounded there.
                auto [pname, value] = std::tuple(args...);
                fake.pixelStore(pname, static_cast<double>(value));
            } else if constexpr (entry == GlEntry::TexImage1D) {
                auto [target, level, internal, width, border, format, type, pixels] = std::tuple(args...);
                (void)target, (void)level, (void)internal, (void)border;
                // A one-dimensional image is a transfer of a single row. Its size is not
                // remembered, because the level table serves GL_TEXTURE_2D only.
                fake.readPixelRows(format, type, width, 1, pixels);
            } else if constexpr (entry == GlEntry::TexImage2D) {
                auto [target, level, internal, width, height, border, format, type, pixels] = std::tuple(args...);
                (void)internal, (void)border;
                fake.readPixelRows(format, type, width, height, pixels);
                // The size is kept because a later GetTexImage names only the level and must know
                // how much to write.
                fake.defineLevel(target, level, width, height);
            } else if constexpr (entry == GlEntry::TexSubImage1D) {
                auto [target, level, x, width, format, type, pixels] = std::tuple(args...);
                (void)target, (void)level, (void)x;
                fake.readPixelRows(format, type, width, 1, pixels);
            } else if constexpr (entry == GlEntry::TexSubImage2D) {
                auto [target, level, x, y, width, height, format, type, pixels] = std::tuple(args...);
                (void)target, (void)level, (void)x, (void)y;
                fake.readPixelRows(format, type, width, height, pixels);
            } else if constexpr (entry == GlEntry::DrawPixels) {
                auto [width, height, format, type, pixels] = std::tuple(args...);
                fake.readPixelRows(format, type, width, height, pixels);
            } else if constexpr (entry == GlEntry::Bitmap) {
                auto [width, height, xOrigin, yOrigin, xMove, yMove, bitmap] = std::tuple(args...);
                (void)xOrigin, (void)yOrigin, (void)xMove, (void)yMove;
                // This entry has no format or type parameter; its data is one bit a pixel by
                // definition.
                fake.readPixelRows(GL_COLOR_INDEX, GL_BITMAP, width, height, bitmap);
            } else if constexpr (entry == GlEntry::ColorTableEXT) {
                auto [target, internal, width, format, type, table] = std::tuple(args...);
                (void)target, (void)internal;
                fake.readPixelRows(format, type, width, 1, table);
            } else if constexpr (entry == GlEntry::CompressedTexImage2DARB) {
                auto [target, level, internal, width, height, border, imageSize, data] = std::tuple(args...);
                (void)border;
                fake.compressedImage(internal, width, height, imageSize, data);
                fake.defineLevel(target, level, width, height);
            } else if constexpr (entry == GlEntry::CopyTexImage2D) {
                auto [target, level, internal, x, y, width, height, border] = std::tuple(args...);
                (void)internal, (void)x, (void)y, (void)border;
                // The pixels come from the framebuffer, so no client memory is touched and just
                // the new size is noted.
                fake.defineLevel(target, level, width, height);
            } else if constexpr (entry == GlEntry::ReadPixels) {
                auto [x, y, width, height, format, type, pixels] = std::tuple(args...);
                (void)x, (void)y;
                // Data flows towards the client here, so the pack settings apply instead of the
                // unpack ones.
                fake.writePixelRows(format, type, width, height, pixels);
            } else if constexpr (entry == GlEntry::GetTexImage) {
                fake.getTexImage(args...);
            } else if constexpr (!std::is_void_v<Result>) {
                // Entries with no rule above are recorded and nothing more: they answer zero or
                // null, or simply return when void.
                return Result {};
            }
        }
    };

    // The fake's entry for a GL or GLX symbol name the loader asks for: the
    // extension entries under their base name and its ARB and EXT forms.
    static void* lookup(const char* symbol)
    {
        // Built on the first lookup and shared by all fakes, which works because the functions
        // find their fake at call time. With a base of glActiveTexture, that name and its ARB and
        // EXT forms all lead to one function, so the record names the same entry whichever form
        // was asked for.
        static const std::map<std::string, void*> entries = [] {
            std::map<std::string, void*> table;
#define OV3D_GL_FAKE_EXTENSION(name, type, kinds, feature, base)                                                       \
    {                                                                                                                  \
        void* entry = reinterpret_cast<void*>(&Recorder<GlEntry::name, type>::call);                                   \
        table[base] = entry;                                                                                           \
        table[std::string(base) + "ARB"] = entry;                                                                      \
        table[std::string(base) + "EXT"] = entry;                                                                      \
    }
            OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_FAKE_EXTENSION)
#undef OV3D_GL_FAKE_EXTENSION
#define OV3D_GLX_FAKE(name, type, kinds, symbol)                                                                       \
    table[symbol] = reinterpret_cast<void*>(&Recorder<GlEntry::name, type>::call);
            OV3D_GLX_ENTRY_POINTS(OV3D_GLX_FAKE)
#undef OV3D_GLX_FAKE
            return table;
        }();
        auto found = entries.find(symbol);
        // An unknown symbol answers null instead of stopping the test, so the caller can treat the
        // entry as absent.
        return found == entries.end() ? nullptr : found->second;
    }
};

// Joins texts made at call time and reads no client memory, so it works after the caller's buffers
// are gone.
std::string GlCall::text() const
{
    std::string text = name();
    text += '(';
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            text += ", ";
        text += args[i];
    }
    return text + ')';
}

// Builds the fake in dependent steps: core entries and owner, then strings and limits, then the
// extension entries that depend on those strings, and finally the switch to this table once it is
// complete.
RecordingGlApi::RecordingGlApi()
{
#define OV3D_GL_FAKE_CORE(name, kinds)                                                                                 \
    api_.name = &RecordingGlApiAccess::Recorder<GlEntry::name, decltype(api_.name)>::call;
    // The type of each table field supplies the signature, so a core entry needs only its name and
    // letters in the list.
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_FAKE_CORE)
#undef OV3D_GL_FAKE_CORE
    api_.owner = this;

    strings_[GL_VENDOR] = "Recording GL";
    strings_[GL_RENDERER] = "RecordingGlApi";
    strings_[GL_VERSION] = kDefaultVersion;
    strings_[GL_EXTENSIONS] = kDefaultExtensions;
    // More than an answer to a query: textureUnits reads it too, so it bounds the units that can
    // be selected.
    values_[GL_MAX_TEXTURE_UNITS_ARB] = { kDefaultTextureUnits };
    values_[GL_MAX_LIGHTS] = { 8 };
    values_[GL_MAX_TEXTURE_SIZE] = { 2048 };
    values_[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = { 16 };
    values_[GL_MAX_MODELVIEW_STACK_DEPTH] = { 32 };
    values_[GL_RED_BITS] = { 8 };
    values_[GL_GREEN_BITS] = { 8 };
    values_[GL_BLUE_BITS] = { 8 };
    values_[GL_ALPHA_BITS] = { 8 };
    values_[GL_DEPTH_BITS] = { 24 };
    values_[GL_STENCIL_BITS] = { 8 };
    // Reads the version and extension strings, so it has to come after they are set.
    decideCapabilities();
    setGlxExtensions(kDefaultGlxExtensions);

    // Remembered so that fakes can be nested; the destructor puts this table back.
    previous_ = currentGlApi();
    setCurrentGlApi(&api_);
}

RecordingGlApi::~RecordingGlApi()
{
    // Restores the earlier table only while this one is still current, so a table installed later
    // is left in place. Nested fakes have to be destroyed in reverse order, since the earlier
    // table is held by plain pointer.
    if (currentGlApi() == &api_)
        setCurrentGlApi(previous_);
}

std::vector<std::string> RecordingGlApi::callTexts() const
{
    std::vector<std::string> texts;
    texts.reserve(calls_.size());
    for (const GlCall& call : calls_)
        texts.push_back(call.text());
    return texts;
}

// Keeps the order of the calls and leaves out other entries, for tests that care about one kind of
// call.
std::vector<std::string> RecordingGlApi::callTexts(GlEntry entry) const
{
    std::vector<std::string> texts;
    for (const GlCall& call : calls_)
        if (call.entry == entry)
            texts.push_back(call.text());
    return texts;
}

// A null value is stored as known but absent: the query then answers null without an error, while
// a name that was never set raises GL_INVALID_ENUM. Changing the version or the extensions reloads
// the entries in the table already in use.
void RecordingGlApi::setString(GLenum name, const char* value)
{
    strings_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    if (name == GL_VERSION || name == GL_EXTENSIONS)
        decideCapabilities();
}

// Kept apart from setString because the GLX extension list is not one of GL's own strings and
// affects only swap control.
void RecordingGlApi::setGlxExtensions(const char* value)
{
    loadGlxSwapControl(api_, value, &RecordingGlApiAccess::lookup);
}

// The number of values given is the number a query writes, so a test must not set more than the
// querying code has room for.
void RecordingGlApi::setValue(GLenum pname, std::vector<double> values)
{
    values_[pname] = std::move(values);
}

// Queries for the name then raise GL_INVALID_ENUM. Without GL_MAX_TEXTURE_UNITS_ARB the fake
// behaves as having one unit.
void RecordingGlApi::removeValue(GLenum pname)
{
    values_.erase(pname);
}

// Later errors are dropped until the first is collected. Passing GL_NO_ERROR changes nothing, and
// the pixel transfers count on that by handing over their result unchecked.
void RecordingGlApi::raiseError(GLenum error)
{
    if (error_ == GL_NO_ERROR)
        error_ = error;
}

GLuint RecordingGlApi::boundTexture(unsigned unit) const
{
    return unit < kMaxTrackedUnits ? bound_[unit] : 0;
}

// The unit is ignored for switches that exist once: asking for GL_FOG on unit 3 looks under unit
// 0, where enable stored it.
bool RecordingGlApi::isEnabled(GLenum cap, unsigned unit) const
{
    return enabled_.count({ cap, isUnitCapability(cap) ? unit : 0 }) != 0;
}

GLenum RecordingGlApi::takeError()
{
    GLenum error = error_;
    error_ = GL_NO_ERROR;
    return error;
}

const GLubyte* RecordingGlApi::string(GLenum name)
{
    auto found = strings_.find(name);
    if (found == strings_.end()) {
        raiseError(GL_INVALID_ENUM);
        return nullptr;
    }
    // The pointer belongs to the stored string and holds until that string is set again.
    return found->second ? reinterpret_cast<const GLubyte*>(found->second->c_str()) : nullptr;
}

// Answers from live state where the fake tracks it and from the configured values otherwise.
// Everything passes through double, which holds each 32-bit integer exactly, and is converted to
// the caller's type at the end.
template <typename T> void RecordingGlApi::getValues(GLenum pname, T* out)
{
    std::vector<double> values;
    switch (pname) {
    case GL_TEXTURE_BINDING_2D:
        values = { static_cast<double>(bound_[activeUnit_]) };
        break;
    case GL_ACTIVE_TEXTURE_ARB:
        values = { static_cast<double>(GL_TEXTURE0_ARB + activeUnit_) };
        break;
    case GL_CLIENT_ACTIVE_TEXTURE_ARB:
        values = { static_cast<double>(GL_TEXTURE0_ARB + clientUnit_) };
        break;
    case GL_PACK_ROW_LENGTH:
    case GL_UNPACK_ROW_LENGTH:
        values = { static_cast<double>((pname == GL_PACK_ROW_LENGTH ? pack_ : unpack_).rowLength) };
        break;
    case GL_PACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_ROWS:
        values = { static_cast<double>((pname == GL_PACK_SKIP_ROWS ? pack_ : unpack_).skipRows) };
        break;
    case GL_PACK_SKIP_PIXELS:
    case GL_UNPACK_SKIP_PIXELS:
        values = { static_cast<double>((pname == GL_PACK_SKIP_PIXELS ? pack_ : unpack_).skipPixels) };
        break;
    case GL_PACK_ALIGNMENT:
    case GL_UNPACK_ALIGNMENT:
        values = { static_cast<double>((pname == GL_PACK_ALIGNMENT ? pack_ : unpack_).alignment) };
        break;
    default: {
        auto found = values_.find(pname);
        // The caller's memory stays as it was when the name is unknown.
        if (found == values_.end()) {
            raiseError(GL_INVALID_ENUM);
            return;
        }
        values = found->second;
    }
    }
    // Tested after the lookup, so an unknown name raises its error even with a null pointer.
    if (!out)
        return;
    for (size_t i = 0; i < values.size(); ++i) {
        // Anything but zero becomes true for a boolean, and integers are rounded to the nearest,
        // so 2.6 is reported as 3.
        if constexpr (std::is_same_v<T, GLboolean>)
            out[i] = values[i] != 0 ? GL_TRUE : GL_FALSE;
        else if constexpr (std::is_integral_v<T>)
            out[i] = static_cast<T>(std::llround(values[i]));
        else
            out[i] = static_cast<T>(values[i]);
    }
}

// Server and client state have separate unit selectors, and the flag says which one the calling
// entry obeys. Repeating a call is harmless: the set holds a switch once, and erasing a missing
// one does nothing.
void RecordingGlApi::enable(GLenum cap, bool on, bool client)
{
    unsigned unit = 0;
    if (isUnitCapability(cap))
        unit = client ? clientUnit_ : activeUnit_;
    if (on)
        enabled_.insert({ cap, unit });
    else
        enabled_.erase({ cap, unit });
}

bool RecordingGlApi::enabledNow(GLenum cap)
{
    unsigned unit = 0;
    // IsEnabled serves both kinds of state without saying which, so the capability itself has to
    // choose the selector.
    if (isUnitCapability(cap))
        unit = cap == GL_TEXTURE_COORD_ARRAY ? clientUnit_ : activeUnit_;
    return enabled_.count({ cap, unit }) != 0;
}

// Answers between 1 and kMaxTrackedUnits whatever a test configured. Since selectUnit accepts only
// units below this number, the selected unit can index the bound textures directly.
int RecordingGlApi::textureUnits() const
{
    if (!api_.capabilities.has(GlFeature::Multitexture))
        return 1;
    auto found = values_.find(GL_MAX_TEXTURE_UNITS_ARB);
    int units = found == values_.end() || found->second.empty() ? 1 : static_cast<int>(found->second[0]);
    return units < 1 ? 1 : units > static_cast<int>(kMaxTrackedUnits) ? static_cast<int>(kMaxTrackedUnits) : units;
}

void RecordingGlApi::selectUnit(GLenum texture, bool client)
{
    // The lower bound is tested first because the subtraction is unsigned and would wrap. With 4
    // units, GL_TEXTURE3_ARB is accepted, while GL_TEXTURE0_ARB + 4 raises the error and leaves
    // the old selection.
    if (texture < GL_TEXTURE0_ARB || texture - GL_TEXTURE0_ARB >= static_cast<GLenum>(textureUnits())) {
        raiseError(GL_INVALID_ENUM);
        return;
    }
    (client ? clientUnit_ : activeUnit_) = texture - GL_TEXTURE0_ARB;
}

void RecordingGlApi::bindTexture(GLenum target, GLuint name)
{
    // Bindings are tracked for two-dimensional textures alone; for other targets the call is just
    // logged.
    if (target != GL_TEXTURE_2D)
        return;
    // Name 0 is the default texture and is kept out of the live set, so IsTexture answers false
    // for it.
    if (name != 0)
        liveTextures_.insert(name); // binding an unused name creates it
    bound_[activeUnit_] = name;
}

void RecordingGlApi::genTextures(GLsizei count, GLuint* names)
{
    if (count < 0) {
        raiseError(GL_INVALID_VALUE);
        return;
    }
    for (GLsizei i = 0; i < count; ++i) {
        // A program may have bound a name it chose itself. If the counter stands at 5 and texture
        // 5 is already live, 6 is handed out instead.
        while (liveTextures_.count(nextTexture_))
            ++nextTexture_;
        liveTextures_.insert(nextTexture_);
        names[i] = nextTexture_++;
    }
}

void RecordingGlApi::deleteTextures(GLsizei count, const GLuint* names)
{
    if (count < 0) {
        raiseError(GL_INVALID_VALUE);
        return;
    }
    for (GLsizei i = 0; i < count; ++i) {
        // GL ignores zeros in the list without raising an error.
        if (names[i] == 0)
            continue;
        liveTextures_.erase(names[i]);
        // A deleted texture may be bound on several units; each of them goes back to the default
        // texture 0.
        for (GLuint& bound : bound_)
            if (bound == names[i])
                bound = 0;
    }
}

GLuint RecordingGlApi::genLists(GLsizei range)
{
    if (range < 0) {
        raiseError(GL_INVALID_VALUE);
        return 0;
    }
    // An empty range is no error, but there is no first list to name, so the answer is 0.
    if (range == 0)
        return 0;
    // The names must be consecutive, because callers address the block as first plus an offset.
    // With the counter at 7, a range of 3 claims 7, 8 and 9 and answers 7.
    GLuint first = nextList_;
    for (GLsizei i = 0; i < range; ++i)
        liveLists_.insert(nextList_++);
    return first;
}

void RecordingGlApi::deleteLists(GLuint first, GLsizei range)
{
    if (range < 0) {
        raiseError(GL_INVALID_VALUE);
        return;
    }
    // Names in the range that have no list are passed over silently.
    for (GLsizei i = 0; i < range; ++i)
        liveLists_.erase(first + static_cast<GLuint>(i));
}

// Stores one setting of the pack or unpack side. A refused value leaves the old one in force, so
// the row arithmetic can rely on counts of zero or more and an alignment of 1, 2, 4 or 8.
void RecordingGlApi::pixelStore(GLenum pname, double value)
{
    PixelStore* store = nullptr;
    // The three counts only choose their field here and share the check at the end; alignment has
    // a rule of its own and leaves early.
    long* field = nullptr;
    switch (pname) {
    case GL_PACK_ROW_LENGTH:
    case GL_UNPACK_ROW_LENGTH:
        store = pname == GL_PACK_ROW_LENGTH ? &pack_ : &unpack_;
        field = &store->rowLength;
        break;
    case GL_PACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_ROWS:
        store = pname == GL_PACK_SKIP_ROWS ? &pack_ : &unpack_;
        field = &store->skipRows;
        break;
    case GL_PACK_SKIP_PIXELS:
    case GL_UNPACK_SKIP_PIXELS:
        store = pname == GL_PACK_SKIP_PIXELS ? &pack_ : &unpack_;
        field = &store->skipPixels;
        break;
    case GL_PACK_ALIGNMENT:
    case GL_UNPACK_ALIGNMENT: {
        const long alignment = std::lround(value);
        if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) {
            raiseError(GL_INVALID_VALUE);
            return;
        }
        (pname == GL_PACK_ALIGNMENT ? pack_ : unpack_).alignment = alignment;
        return;
    }
    case GL_PACK_SWAP_BYTES:
    case GL_UNPACK_SWAP_BYTES:
    case GL_PACK_LSB_FIRST:
    case GL_UNPACK_LSB_FIRST:
        return; // change the bytes' meaning, not which bytes are touched
    default:
        raiseError(GL_INVALID_ENUM);
        return;
    }
    // The float form is rounded to the nearest integer before the sign check, so -0.4 counts as 0
    // and is accepted.
    const long count = std::lround(value);
    if (count < 0) {
        raiseError(GL_INVALID_VALUE);
        return;
    }
    *field = count;
}

namespace {

// Calls touch(offset, bytes) for each row of a transfer under store, with
// offsets from the client pointer, as OpenGL's unpacking rules lay rows
// out: k elements from one row to the next, where for l
// pixels a row of n elements of s bytes and alignment a,
//   k = n * l                          when s >= a
//   k = a / s * ceil(s * n * l / a)    otherwise,
// and a bitmap row takes a * ceil(l / (8 * a)) bytes. Answers the error GL
// raises instead, touching nothing.
template <typename Store, typename Touch>
GLenum forEachPixelRow(const Store& store, GLenum format, GLenum type, GLsizei width, GLsizei height, Touch touch)
{
    PixelGroup group;
    // The pair is judged before the sizes, so a bad format with a negative width reports the
    // format's error.
    if (GLenum error = pixelGroupOf(format, type, &group); error != GL_NO_ERROR)
        return error;
    if (width < 0 || height < 0)
        return GL_INVALID_VALUE;
    // A row length of 0 means that rows are as long as the transfer is wide. A smaller value than
    // the width is used as it stands and makes rows overlap.
    const size_t l = static_cast<size_t>(store.rowLength > 0 ? store.rowLength : width);
    const size_t a = static_cast<size_t>(store.alignment);
    const size_t skipRows = static_cast<size_t>(store.skipRows);
    const size_t skipPixels = static_cast<size_t>(store.skipPixels);
    // The width test matters for bitmaps: 7 skipped bits and no pixels would otherwise still give
    // (7 + 0 + 7) / 8 = 1 byte.
    for (size_t row = 0; row < static_cast<size_t>(height) && width > 0; ++row) {
        if (group.bitmap) {
            // Ten pixels take 2 bytes at alignment 1, but 4 * ((10 + 31) / 32) = 4 bytes at
            // alignment 4.
            const size_t rowBytes = a * ((l + 8 * a - 1) / (8 * a));
            // Whole skipped bytes move the start, while leftover bits lengthen the run: 7 skipped
            // bits before 10 pixels reach (7 + 10 + 7) / 8 = 3 bytes.
            const size_t start = (skipRows + row) * rowBytes + skipPixels / 8;
            touch(start, (skipPixels % 8 + static_cast<size_t>(width) + 7) / 8);
            continue;
        }
        const size_t s = group.elementBytes;
        const size_t n = group.elements;
        // For 101 GL_RGB byte pixels at alignment 4, s is 1 and n is 3, giving 4 * ((303 + 3) / 4)
        // = 304 elements a row. The division a / s is exact, as both are powers of two and s is
        // the smaller there.
        const size_t k = s >= a ? n * l : a / s * ((s * n * l + a - 1) / a);
        const size_t start = (skipRows + row) * k * s + skipPixels * n * s;
        // Uses the width and not the row length, so padding is never touched. In the case above
        // with 37 rows, the last byte lies at 36 * 304 + 303 = 11247 bytes, and a buffer of just
        // that size suffices.
        touch(start, static_cast<size_t>(width) * n * s);
    }
    return GL_NO_ERROR;
}

// Reads bytes from pixels as a driver copying them would: through memcpy, so
// AddressSanitizer checks the whole run.
void readBytes(const unsigned char* pixels, size_t bytes)
{
    // Works through the run in pieces so that its size needs no allocation: 10000 bytes are copied
    // as 4096, 4096 and 1808.
    unsigned char scratch[4096];
    for (size_t done = 0; done < bytes; done += sizeof scratch)
        std::memcpy(scratch, pixels + done, std::min(sizeof scratch, bytes - done));
}

} // namespace

void RecordingGlApi::readPixelRows(GLenum format, GLenum type, GLsizei width, GLsizei height, const void* pixels)
{
    const auto* base = static_cast<const unsigned char*>(pixels);
    GLenum error = forEachPixelRow(unpack_, format, type, width, height, [&](size_t offset, size_t bytes) {
        // A null pointer is legal for an image whose contents come later. The format and sizes are
        // still checked, but nothing is read or counted.
        if (base != nullptr) {
            readBytes(base + offset, bytes);
            // Counts the bytes of the rows without padding; bytes shared by overlapping rows count
            // once for each row.
            bytesRead_ += bytes;
        }
    });
    raiseError(error);
}

void RecordingGlApi::writePixelRows(GLenum format, GLenum type, GLsizei width, GLsizei height, void* pixels)
{
    auto* base = static_cast<unsigned char*>(pixels);
    GLenum error = forEachPixelRow(pack_, format, type, width, height, [&](size_t offset, size_t bytes) {
        if (base != nullptr) {
            // A fixed byte marks what was written, so a test can tell touched bytes from padding
            // and skipped pixels, which keep their old contents.
            std::memset(base + offset, kReadBackByte, bytes);
            bytesWritten_ += bytes;
        }
    });
    raiseError(error);
}

void RecordingGlApi::compressedImage(
    GLenum internalFormat, GLsizei width, GLsizei height, GLsizei imageSize, const void* data)
{
    // Refused before any read, because a negative size would turn into a huge one when cast to
    // size_t.
    if (imageSize < 0 || width < 0 || height < 0) {
        raiseError(GL_INVALID_VALUE);
        return;
    }
    // The driver copies what it is told the image holds, then finds out
    // whether that was the size the format needs.
    if (data != nullptr) {
        readBytes(static_cast<const unsigned char*>(data), static_cast<size_t>(imageSize));
        bytesRead_ += static_cast<size_t>(imageSize);
    }
    // These formats store blocks of 4 x 4 pixels, 8 bytes each for DXT1 and 16 for DXT3 and DXT5.
    size_t blockBytes = 0;
    switch (internalFormat) {
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        blockBytes = 8;
        break;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        blockBytes = 16;
        break;
    default:
        raiseError(GL_INVALID_ENUM);
        return;
    }
    // Partly filled blocks count as whole ones: a 5 x 4 image has 2 x 1 blocks and needs 16 bytes
    // as DXT1 or 32 as DXT5. A size of zero in either direction needs 0 bytes.
    const size_t blocks = ((static_cast<size_t>(width) + 3) / 4) * ((static_cast<size_t>(height) + 3) / 4);
    if (blocks * blockBytes != static_cast<size_t>(imageSize))
        raiseError(GL_INVALID_VALUE);
}

void RecordingGlApi::defineLevel(GLenum target, GLint level, GLsizei width, GLsizei height)
{
    // The level belongs to the texture bound on the active unit, including the default texture 0.
    // Defining it again replaces the size.
    if (target == GL_TEXTURE_2D && level >= 0 && width >= 0 && height >= 0)
        levels_[{ bound_[activeUnit_], level }] = { width, height };
}

void RecordingGlApi::getTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels)
{
    if (target != GL_TEXTURE_2D)
        return;
    // Looks under the same key that defineLevel used, so the texture has to be bound on the active
    // unit again by the time it is read back.
    auto found = levels_.find({ bound_[activeUnit_], level });
    if (found == levels_.end())
        return; // an undefined level is 0 x 0: nothing written
    // The caller passes no size, so the buffer must fit the level as defined: 4 x 2 as GL_RGBA
    // bytes means two rows of 16.
    writePixelRows(format, type, found->second.first, found->second.second, pixels);
}

// Derives the capabilities from the two strings and reloads the extension entries of this table
// through the fake's own lookup.
void RecordingGlApi::decideCapabilities()
{
    // A string that was never set and one set to null both come out as null here, although a GL
    // query tells them apart.
    auto text = [this](GLenum name) -> const char* {
        auto found = strings_.find(name);
        return found != strings_.end() && found->second ? found->second->c_str() : nullptr;
    };
    loadGlExtensionEntryPoints(
        api_, GlCapabilities::fromStrings(text(GL_VERSION), text(GL_EXTENSIONS)), &RecordingGlApiAccess::lookup);
}
