#include "support/gl/RecordingGlApi.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "support/gl/GlEnumNames.h"
#include "platform/gl/GlLoader.h"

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
static_assert(std::size(kKinds) == static_cast<size_t>(GlEntry::Count));

template <typename T>
std::string number(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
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
    default:
        return 1;
    }
}

// Prints the arguments of one call, left to right, by their letters.
class ArgumentPrinter {
public:
    ArgumentPrinter(std::string_view kinds, GlCall& call) : kinds_(kinds), call_(call) {}

    template <typename T>
    void add(T value)
    {
        char kind = kinds_[index_++];
        if constexpr (std::is_pointer_v<T>) {
            call_.pointers.push_back(reinterpret_cast<const void*>(value));
            call_.args.push_back(pointer(kind, value));
        } else {
            call_.args.push_back(scalar(kind, value));
            if (kind == 'e')
                lastEnum_ = static_cast<GLenum>(value);
            if constexpr (std::is_integral_v<T>)
                lastCount_ = static_cast<long long>(value);
        }
    }

private:
    template <typename T>
    std::string scalar(char kind, T value) const
    {
        if constexpr (std::is_integral_v<T>) {
            auto bits = static_cast<GLenum>(value);
            switch (kind) {
            case 'e':
                if (bits == 0 || bits == 1)
                    return bits == 0 ? "GL_ZERO" : "GL_ONE";
                if (bits < 0x100) // a component count where a format may stand
                    break;
                return glEnumText(bits);
            case 'E':
                if (bits >= 0x100 && glEnumName(bits))
                    return glEnumName(bits);
                break;
            case 'd':
                return glPrimitiveText(bits);
            case 'm':
                return glMaskText(bits);
            case 'z':
                return bits == GL_TRUE ? "GL_TRUE" : bits == GL_FALSE ? "GL_FALSE" : number(value);
            default:
                break;
            }
        }
        return number(value);
    }

    template <typename T>
    std::string pointer(char kind, T value) const
    {
        if (!value)
            return "null";
        using Element = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (std::is_arithmetic_v<Element>) {
            size_t length = 0;
            if (kind >= '1' && kind <= '4')
                length = static_cast<size_t>(kind - '0');
            else if (kind == 'M')
                length = 16;
            else if (kind == 'V')
                length = vectorLength(lastEnum_);
            else if (kind == 'n')
                length = lastCount_ > 0 ? static_cast<size_t>(lastCount_) : 0;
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
    GLenum lastEnum_ = 0;
    long long lastCount_ = 0;
};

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
    static RecordingGlApi& active()
    {
        GlApi* current = currentGlApi();
        if (!current || !current->owner) {
            std::fprintf(stderr, "RecordingGlApi: a recorded GL entry was called while no RecordingGlApi is current\n");
            std::abort();
        }
        return *static_cast<RecordingGlApi*>(current->owner);
    }

    template <GlEntry Id, typename Function>
    struct Recorder;

    template <GlEntry Id, typename Result, typename... Args>
    struct Recorder<Id, Result (*)(Args...)> {
        static Result call(Args... args)
        {
            constexpr std::string_view kinds = kKinds[static_cast<size_t>(Id)];
            static_assert(kinds.size() == sizeof...(Args), "parameter letters do not match the GL signature");
            RecordingGlApi& fake = active();
            GlCall record{Id, {}, {}};
            ArgumentPrinter printer(kinds, record);
            (printer.add(args), ...);
            fake.calls_.push_back(std::move(record));
            return respond(fake, args...);
        }

        static Result respond(RecordingGlApi& fake, Args... args)
        {
            constexpr GlEntry entry = Id;
            if constexpr (entry == GlEntry::GetError) {
                return fake.takeError();
            } else if constexpr (entry == GlEntry::GetString) {
                return fake.string(args...);
            } else if constexpr (entry == GlEntry::GetIntegerv || entry == GlEntry::GetFloatv ||
                                 entry == GlEntry::GetDoublev || entry == GlEntry::GetBooleanv) {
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
            } else if constexpr (!std::is_void_v<Result>) {
                return Result{};
            }
        }
    };

    // The fake's entry for a GL or GLX symbol name the loader asks for: the
    // extension entries under their base name and its ARB and EXT forms.
    static void* lookup(const char* symbol)
    {
        static const std::map<std::string, void*> entries = [] {
            std::map<std::string, void*> table;
#define OV3D_GL_FAKE_EXTENSION(name, type, kinds, feature, base)                        \
    {                                                                                   \
        void* entry = reinterpret_cast<void*>(&Recorder<GlEntry::name, type>::call);    \
        table[base] = entry;                                                            \
        table[std::string(base) + "ARB"] = entry;                                       \
        table[std::string(base) + "EXT"] = entry;                                       \
    }
            OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_GL_FAKE_EXTENSION)
#undef OV3D_GL_FAKE_EXTENSION
#define OV3D_GLX_FAKE(name, type, kinds, symbol) \
    table[symbol] = reinterpret_cast<void*>(&Recorder<GlEntry::name, type>::call);
            OV3D_GLX_ENTRY_POINTS(OV3D_GLX_FAKE)
#undef OV3D_GLX_FAKE
            return table;
        }();
        auto found = entries.find(symbol);
        return found == entries.end() ? nullptr : found->second;
    }
};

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

RecordingGlApi::RecordingGlApi()
{
#define OV3D_GL_FAKE_CORE(name, kinds) \
    api_.name = &RecordingGlApiAccess::Recorder<GlEntry::name, decltype(api_.name)>::call;
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_GL_FAKE_CORE)
#undef OV3D_GL_FAKE_CORE
    api_.owner = this;

    strings_[GL_VENDOR] = "Recording GL";
    strings_[GL_RENDERER] = "RecordingGlApi";
    strings_[GL_VERSION] = kDefaultVersion;
    strings_[GL_EXTENSIONS] = kDefaultExtensions;
    values_[GL_MAX_TEXTURE_UNITS_ARB] = {kDefaultTextureUnits};
    values_[GL_MAX_LIGHTS] = {8};
    values_[GL_MAX_TEXTURE_SIZE] = {2048};
    values_[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = {16};
    values_[GL_MAX_MODELVIEW_STACK_DEPTH] = {32};
    values_[GL_RED_BITS] = {8};
    values_[GL_GREEN_BITS] = {8};
    values_[GL_BLUE_BITS] = {8};
    values_[GL_ALPHA_BITS] = {8};
    values_[GL_DEPTH_BITS] = {24};
    values_[GL_STENCIL_BITS] = {8};
    decideCapabilities();
    setGlxExtensions(kDefaultGlxExtensions);

    previous_ = currentGlApi();
    setCurrentGlApi(&api_);
}

RecordingGlApi::~RecordingGlApi()
{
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

std::vector<std::string> RecordingGlApi::callTexts(GlEntry entry) const
{
    std::vector<std::string> texts;
    for (const GlCall& call : calls_)
        if (call.entry == entry)
            texts.push_back(call.text());
    return texts;
}

void RecordingGlApi::setString(GLenum name, const char* value)
{
    strings_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    if (name == GL_VERSION || name == GL_EXTENSIONS)
        decideCapabilities();
}

void RecordingGlApi::setGlxExtensions(const char* value)
{
    loadGlxSwapControl(api_, value, &RecordingGlApiAccess::lookup);
}

void RecordingGlApi::setValue(GLenum pname, std::vector<double> values)
{
    values_[pname] = std::move(values);
}

void RecordingGlApi::removeValue(GLenum pname)
{
    values_.erase(pname);
}

void RecordingGlApi::raiseError(GLenum error)
{
    if (error_ == GL_NO_ERROR)
        error_ = error;
}

GLuint RecordingGlApi::boundTexture(unsigned unit) const
{
    return unit < kMaxTrackedUnits ? bound_[unit] : 0;
}

bool RecordingGlApi::isEnabled(GLenum cap, unsigned unit) const
{
    return enabled_.count({cap, isUnitCapability(cap) ? unit : 0}) != 0;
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
    return found->second ? reinterpret_cast<const GLubyte*>(found->second->c_str()) : nullptr;
}

template <typename T>
void RecordingGlApi::getValues(GLenum pname, T* out)
{
    std::vector<double> values;
    switch (pname) {
    case GL_TEXTURE_BINDING_2D:
        values = {static_cast<double>(bound_[activeUnit_])};
        break;
    case GL_ACTIVE_TEXTURE_ARB:
        values = {static_cast<double>(GL_TEXTURE0_ARB + activeUnit_)};
        break;
    case GL_CLIENT_ACTIVE_TEXTURE_ARB:
        values = {static_cast<double>(GL_TEXTURE0_ARB + clientUnit_)};
        break;
    default: {
        auto found = values_.find(pname);
        if (found == values_.end()) {
            raiseError(GL_INVALID_ENUM);
            return;
        }
        values = found->second;
    }
    }
    if (!out)
        return;
    for (size_t i = 0; i < values.size(); ++i) {
        if constexpr (std::is_same_v<T, GLboolean>)
            out[i] = values[i] != 0 ? GL_TRUE : GL_FALSE;
        else if constexpr (std::is_integral_v<T>)
            out[i] = static_cast<T>(std::llround(values[i]));
        else
            out[i] = static_cast<T>(values[i]);
    }
}

void RecordingGlApi::enable(GLenum cap, bool on, bool client)
{
    unsigned unit = 0;
    if (isUnitCapability(cap))
        unit = client ? clientUnit_ : activeUnit_;
    if (on)
        enabled_.insert({cap, unit});
    else
        enabled_.erase({cap, unit});
}

bool RecordingGlApi::enabledNow(GLenum cap)
{
    unsigned unit = 0;
    if (isUnitCapability(cap))
        unit = cap == GL_TEXTURE_COORD_ARRAY ? clientUnit_ : activeUnit_;
    return enabled_.count({cap, unit}) != 0;
}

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
    if (texture < GL_TEXTURE0_ARB || texture - GL_TEXTURE0_ARB >= static_cast<GLenum>(textureUnits())) {
        raiseError(GL_INVALID_ENUM);
        return;
    }
    (client ? clientUnit_ : activeUnit_) = texture - GL_TEXTURE0_ARB;
}

void RecordingGlApi::bindTexture(GLenum target, GLuint name)
{
    if (target != GL_TEXTURE_2D)
        return;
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
        if (names[i] == 0)
            continue;
        liveTextures_.erase(names[i]);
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
    if (range == 0)
        return 0;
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
    for (GLsizei i = 0; i < range; ++i)
        liveLists_.erase(first + static_cast<GLuint>(i));
}

void RecordingGlApi::decideCapabilities()
{
    auto text = [this](GLenum name) -> const char* {
        auto found = strings_.find(name);
        return found != strings_.end() && found->second ? found->second->c_str() : nullptr;
    };
    loadGlExtensionEntryPoints(api_, GlCapabilities::fromStrings(text(GL_VERSION), text(GL_EXTENSIONS)),
                               &RecordingGlApiAccess::lookup);
}
