// Builds the settings tree from the tables of SettingsTables.h and reads the
// settings files into it.
#include "common/registry/SettingsSchema.h"

#include "common/base/BoxQuery.h"
#include "common/base/Folders.h"
#include "common/base/Matrix44d.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "common/base/Vec3d.h"
#include "common/base/WinRegistry.h"
#include "common/registry/Arena.h"
#include "common/registry/DrawableMeta.h"
#include "common/registry/MyPlaces.h"
#include "common/registry/Object.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsFiles.h"
#include "common/registry/TextForm.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace settings_keys;
using namespace settings_files;

// Open and Key rows each use up one value record. A Close row uses none and just returns to the
// enclosing struct, so the two kinds of position, row and record, drift apart after the first
// Close.
enum class RowKind : uint8_t { Open, Key, Close };

// One step of the walk in defineTree. Open and Close rows carry a default SettingKey that is not
// read, and a Close row has a null name.
struct SettingRow {
    RowKind kind;
    const char16_t* name;
    SettingKey key;
};

#define SETTINGS_ROW_OPEN(member, name) { RowKind::Open, name, {} },
#define SETTINGS_ROW_KEY(member, name, key) { RowKind::Key, name, key },
#define SETTINGS_ROW_CLOSE(member) { RowKind::Close, nullptr, {} },
// Expands the same SETTINGS_TREE list that declares the members of mwRootValues, so the Open and
// Key rows follow the order of the records in the block. The member argument is dropped here, as
// the key argument is dropped there.
constexpr SettingRow kRows[] = { SETTINGS_TREE(SETTINGS_ROW_OPEN, SETTINGS_ROW_KEY, SETTINGS_ROW_CLOSE) };
#undef SETTINGS_ROW_OPEN
#undef SETTINGS_ROW_KEY
#undef SETTINGS_ROW_CLOSE

// Counts the records the rows need, at compile time for the check below. An Open row counts
// because its struct has a record of its own, self. The legend struct, for example, has 7 rows
// (one Open, five Key, one Close) and so 6 records.
constexpr size_t recordRows()
{
    size_t count = 0;
    for (const SettingRow& row : kRows)
        count += row.kind != RowKind::Close;
    return count;
}
// "root", the table's records, "templates" and "userRequest".
static_assert(sizeof(mwRootValues) == (recordRows() + 3) * sizeof(mwValue),
    "mwRootValues must hold exactly one value record per row");

// Named constants appended to a value's meta list in table order.
void addConstants(mwValue& value, const SettingKey& key)
{
    // Constants are held as double in the table and narrowed here to suit the key. Fractions
    // survive on Float keys alone: 0.8 stays about 0.8 there but would become 0 in the integer
    // branch. A key without constants has a count of 0 and skips the loop.
    for (size_t i = 0; i < key.nameCount; ++i) {
        if (key.kind == mwKind::Float)
            value.addFloatConstant(key.names[i].name, static_cast<float>(key.names[i].value));
        else
            value.addIntConstant(key.names[i].name, static_cast<int32_t>(key.names[i].value));
    }
}

struct Hosts {
    std::u16string web, stream, geo, yp;

    // The pointer leads into this object's own strings, so it is good only while the Hosts object
    // lives and its strings stay unchanged. None gives null.
    const char16_t* of(ServerHost host) const
    {
        switch (host) {
        case ServerHost::Web:
            return web.c_str();
        case ServerHost::Stream:
            return stream.c_str();
        case ServerHost::Geo:
            return geo.c_str();
        case ServerHost::Yp:
            return yp.c_str();
        case ServerHost::None:
            break;
        }
        return nullptr;
    }
};

// A host from the product's machine registry key, else the built-in default.
std::u16string machineHost(const std::u16string& productKey, const char16_t* valueName, const char16_t* fallback)
{
    // The size is in bytes, as the registry call takes it, so the buffer holds 1024 UTF-16 units.
    // A value that is read successfully but is empty is returned as it is; the fallback serves
    // failed reads.
    constexpr uint32_t kHostBufferBytes = 2048;
    char16_t buffer[kHostBufferBytes / sizeof(char16_t)] = {};
    if (regGetString(kHiveLocalMachine, productKey.c_str(), valueName, buffer, kHostBufferBytes) == kStatusSuccess)
        return buffer;
    return fallback;
}

// The block owns the object through one of its three vectors and the setting gets a bare pointer.
// Later additions may move the unique_ptr elements but not the objects they point to, so pointers
// handed out earlier stay good.
void* makeInitialObject(mwRoot& block, InitialObject object)
{
    switch (object) {
    case InitialObject::None:
        return nullptr;
    case InitialObject::IdentityMatrix: {
        auto matrix = std::make_unique<Matrix44d>();
        // The 4 by 4 matrix is a flat array, so steps of 5 hit the diagonal: elements 0, 5, 10 and
        // 15.
        for (int i = 0; i < 4; ++i)
            matrix->m[5 * i] = 1.0;
        return block.matrices.emplace_back(std::move(matrix)).get();
    }
    case InitialObject::Origin:
    case InitialObject::Vector:
        // The array form is used even for one vector, so that single vectors and the block of nine
        // share one container and are freed the same way.
        return block.vectors.emplace_back(std::make_unique<Vec3d[]>(1)).get();
    case InitialObject::Backward: {
        auto vector = std::make_unique<Vec3d[]>(1);
        vector[0].set(0, 0, -1);
        return block.vectors.emplace_back(std::move(vector)).get();
    }
    case InitialObject::Box: {
        auto box = std::make_unique<BoxQuery>();
        box->set(0, 0, 0, 0, 0, 0);
        return block.boxes.emplace_back(std::move(box)).get();
    }
    case InitialObject::NineVectors:
        return block.vectors.emplace_back(std::make_unique<Vec3d[]>(9)).get();
    }
    return nullptr;
}

// Turns one Key row into a live value. The table holds numbers as double, which represents every
// 32-bit integer exactly, so the casts lose nothing for whole numbers in the range of the key's
// type. Limits are passed on for Int, Float and Double keys; for the other kinds a range in the
// table has no effect, and a pointer key's operation text is not used either.
void defineKey(mwRoot& block, mwValue& value, const SettingRow& row, mwValue* parent, const Hosts& hosts)
{
    const SettingKey& key = row.key;
    const char16_t* operation = key.operationText;
    switch (key.kind) {
    case mwKind::Bool:
        value.initBool(row.name, parent, operation, key.number != 0);
        break;
    case mwKind::Int:
        value.initInt(row.name, parent, operation,
            key.ranged ? makeIntRange(static_cast<int32_t>(key.min), static_cast<int32_t>(key.max)) : nullptr,
            static_cast<int32_t>(key.number));
        break;
    case mwKind::Uint:
        value.initUint(row.name, parent, operation, nullptr, static_cast<uint32_t>(key.number));
        break;
    case mwKind::Float:
        value.initFloat(row.name, parent, operation,
            key.ranged ? makeFloatRange(static_cast<float>(key.min), static_cast<float>(key.max)) : nullptr,
            static_cast<float>(key.number));
        break;
    case mwKind::Double:
        value.initDouble(
            row.name, parent, operation, key.ranged ? makeDoubleRange(key.min, key.max) : nullptr, key.number);
        break;
    case mwKind::String:
        value.initString(
            row.name, parent, operation, nullptr, key.host != ServerHost::None ? hosts.of(key.host) : key.text);
        break;
    case mwKind::Ptr:
        value.initPtr(row.name, parent, makeInitialObject(block, key.object));
        break;
    default:
        assert(!"settings key of an unknown kind");
    }
    addConstants(value, key);
    value.setTrustedOnly(key.trusted);
}

// Defines every row on the block's records, in order.
void defineTree(mwRoot& block, const Hosts& hosts)
{
    // Treats the block as one array with self at index 0, which is why mwRootValues may hold
    // nothing but records. The walk starts at index 1.
    mwValue* records = &block.self;
    block.self.initStruct(u"root", nullptr, nullptr);
    // Operation texts name their operands by path from this root.
    currentArena()->setRoot(&block.self, &block);
    size_t next = 1;
    // A stack of the open structs, with the innermost at depth - 1. Inside export.options.tex1 it
    // holds root, export, options and tex1 with depth 4, so clipSize gets tex1 as its parent.
    // Closing tex1 makes depth 3, and clearDiskCacheRequested lands under options. The root takes
    // one of the 16 slots, which leaves 15 levels of nesting.
    mwValue* parents[16] = { &block.self };
    size_t depth = 1;
    for (const SettingRow& row : kRows) {
        switch (row.kind) {
        case RowKind::Open: {
            mwValue& group = records[next++];
            group.initStruct(row.name, parents[depth - 1], nullptr);
            assert(depth < std::size(parents));
            parents[depth++] = &group;
            break;
        }
        case RowKind::Key:
            defineKey(block, records[next++], row, parents[depth - 1], hosts);
            break;
        case RowKind::Close:
            --depth;
            break;
        }
    }
    // Depth 1 means that each Open had its Close. The next unused record must be templates, which
    // makeTemplates defines, and userRequest follows later in buildSettingsSchema.
    assert(depth == 1 && &records[next] == &block.templates);
}

// The six template types on <mwDouble>, each with its prototype under templates.
void makeTemplates(mwRoot& block)
{
    static const char16_t* const kTemplateNames[]
        = { u"<mwLatitude>", u"<mwLongitude>", u"<mwAltitude>", u"<mwAttitude>", u"<mwRotatude>", u"<mwVelocitude>" };
    // The table walk stops short of this record, so it is defined here. It has to exist before
    // templates.ini is read into it.
    block.templates.initStruct(u"templates", &block.self, nullptr);
    for (const char16_t* name : kTemplateNames) {
        mwType* type = makeTemplateType(name, gDoubleType);
        mwValue::create(type, name, &block.templates, nullptr);
    }
}

bool fileExists(const std::u16string& path)
{
    // A failed stat for whatever reason counts as absent, and so does an empty path. A folder of
    // that name counts as present.
    struct stat info;
    return ::stat(toUtf8(path).c_str(), &info) == 0;
}

std::u16string userPath(const char16_t* name)
{
    return registry_text::resolveInFolder(registry_text::Folder::User, name);
}

// The older per-user folder of the professional edition, or empty.
std::u16string legacyUserFile(const char16_t* name)
{
    if (std::u16string_view(getApplicationId()) != kProEditionId)
        return {};
    // An empty XDG_CONFIG_HOME is treated like an unset one. With HOME as /home/u the base is then
    // /home/u/.config; with neither variable the result is empty, which callers must test for.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string folder = config && *config ? config : (home && *home ? std::string(home) + "/.config" : "");
    if (folder.empty())
        return {};
    return fromUtf8(folder + "/Quorvex/Ostravelian/") + name;
}

// Removes what an interrupted save left: the older temporary name ("t"
// before the file name) and the atomic writer's ("<name>.tmp").
void removeStaleTemporaries(const char16_t* name)
{
    // For myplaces.ini this removes tmyplaces.ini and myplaces.ini.tmp from the user folder.
    // Usually neither exists, so the result of unlink is ignored.
    std::u16string older(u"t");
    older += name;
    std::u16string current(name);
    current += u".tmp";
    for (const std::u16string& temporary : { older, current }) {
        const std::u16string path = userPath(temporary.c_str());
        if (!path.empty())
            ::unlink(toUtf8(path).c_str());
    }
}

void touch(mwValue& value)
{
    // Gives both stamps the same current count without altering the value's data.
    value.changeStamp = value.evaluationStamp = changeCounter.load();
}

void readMyOptions(mwRoot& block)
{
    bool loaded = false;
    if (fileExists(userPath(kMyOptions))) {
        block.export_.self.readUserFile(kMyOptions);
        loaded = true;
    } else if (const std::u16string legacy = legacyUserFile(kMyOptions); !legacy.empty() && fileExists(legacy)) {
        block.export_.self.readFile(legacy.c_str());
        // The older file is read into the whole export struct, but just its options are written to
        // the user folder. Once that file exists, later starts take the first branch and leave the
        // older folder alone.
        block.export_.options.self.writeUserFile(kMyOptions, true);
        loaded = true;
    } else {
        block.export_.self.readUserFile(kMyOptions);
    }
    block.loadedMyOptions.setBool(loaded);
    block.loadedMyOptions.evaluationStamp = changeCounter.load();
}

// Values the options dialog asked for take effect now, at the start after.
void applyRequestedOptions(mwRoot& block)
{
    auto& options = block.export_.options;
    // One difference is enough to copy all three pairs. If clipSize is 512 and clipSizeRequested
    // 1024, clipSize becomes 1024 and the file is rewritten; the next start finds the pairs equal
    // and writes nothing. This runs before local.ini is read, so values from that file do not get
    // into the saved options.
    const bool differs = options.tex1.clipSizeRequested.getInt() != options.tex1.clipSize.getInt()
        || options.tex1.intFormatRequested.getInt() != options.tex1.intFormat.getInt()
        || options.anisotropyFracRequested.getFloat() != options.anisotropyFrac.getFloat();
    if (!differs)
        return;
    options.tex1.clipSize.copyData(options.tex1.clipSizeRequested);
    options.tex1.intFormat.copyData(options.tex1.intFormatRequested);
    options.anisotropyFrac.copyData(options.anisotropyFracRequested);
    options.self.writeUserFile(kMyOptions, true);
}

void readMyPlaces(mwRoot& block)
{
    // An existing user file is read and not saved again. The other paths end in a save, which
    // creates that file for the next start, except when the professional edition has no older
    // folder to look in: then nothing is read or saved.
    mwValue& places = block.export_.places.self;
    if (fileExists(userPath(kMyPlaces))) {
        places.readUserFile(kMyPlaces);
        return;
    }
    if (std::u16string_view(getApplicationId()) == kProEditionId) {
        const std::u16string legacy = legacyUserFile(kMyPlaces);
        if (legacy.empty())
            return;
        if (fileExists(legacy))
            places.readFile(legacy.c_str());
        else
            places.readInstallFile(kMyPlaces);
    } else {
        places.readInstallFile(kMyPlaces);
    }
    saveMyPlaces(&places, 0);
}

// The recent places keep the newest (last) ten entries.
void keepRecentPlaces(mwValue& recent)
{
    constexpr int32_t kRecentPlacesKept = 10;
    // Entries are dropped from the front, where the oldest stand: with 13 entries the first 3 go.
    // The loop ends because destroying a child lowers the count.
    while (recent.childCount() > kRecentPlacesKept)
        recent.firstChild()->destroy();
    recent.reserveChildren(kRecentPlacesKept);
}

void adjustAfterFiles(mwRoot& block)
{
    auto& printing = block.printing;
    auto& options = block.export_.options;
    // The two print settings flow in opposite directions: high resolution comes from the saved
    // options, while the maximum resolution is clamped and then overwrites the saved option. A
    // maximum of 300 becomes 800 and one of 6000 becomes 4800. All this must follow the last file
    // read, or a file could undo it.
    printing.highResolution.copyData(options.highresPrinting);
    printing.maxResolution.setInt(std::clamp(printing.maxResolution.getInt(), 800, 4800));
    options.maxPrintRes.copyData(printing.maxResolution);
    printing.additionalLOD.setInt(std::clamp(printing.additionalLOD.getInt(), 0, 3));
    printing.maxTileRes.setInt(200);
    printing.maxTileRes.setOperator(u"default");
    printing.copyrightScale.setFloat(1.0f);
    printing.copyrightScale.setOperator(u"default");
    if (block.gui.lockEarthAndTerrain.getBool()) {
        block.export_.legend.terrain.setFloat(1.0f);
        block.export_.legend.terrainStreaming.setBool(true);
    }
    touch(block.gui.mdelta);
    touch(block.gui.pdelta);
    touch(block.gui.mdelta2);
    touch(block.gui.pdelta2);
}

std::unique_ptr<mwRoot> gProcessBlock;

} // namespace

mwRoot::mwRoot() = default;
// The log channels may be reading two of these values in place.
mwRoot::~mwRoot()
{
    // Passes the address range of the value records alone, from the first to one past the last. It
    // runs in the destructor body, while the records are still alive.
    withdrawLogFlushSettings(this, static_cast<mwRootValues*>(this) + 1);
}

void buildSettingsSchema(mwRoot* block)
{
    mwArena* arena = currentArena();
    assert(arena && block);
    const std::u16string productKey(getProductKey());
    const Hosts hosts {
        machineHost(productKey, u"WebServerHost", getWebServerDefaultHost()),
        machineHost(productKey, u"StreamServerHost", getStreamServerDefaultHost()),
        machineHost(productKey, u"GeoServerHost", getGeoServerDefaultHost()),
        machineHost(productKey, u"YpServerHost", getYpServerDefaultHost()),
    };
    defineTree(*block, hosts);

    drawable_meta::reset();
    mwObject::Meta();
    drawable_meta::initDrawable();
    drawable_meta::initSite();
    makeTemplates(*block);
    mwObject::Meta();
    drawable_meta::initDrawable();

    const char16_t* userFolder = arena->userFolder.empty() ? getUserFolder() : arena->userFolder.c_str();
    // Later reads override earlier ones, so the installed defaults come before the user's files.
    block->templates.readInstallFile(kTemplates);
    block->export_.self.readInstallFile(kOptions);
    registryPrintf(RegistryChannel::StandardOutput, u"%s,\n", userFolder ? userFolder : u"");
    readMyOptions(*block);
    applyRequestedOptions(*block);
    // local.ini, read next from the root, is the first settings file to be read with this record
    // in the tree.
    block->userRequest.initInt(u"userRequest", &block->self, nullptr, nullptr, 0);
    if (fileExists(userPath(kLocal)))
        block->self.readUserFile(kLocal);
    else
        block->self.readInstallFile(kLocal);
    removeStaleTemporaries(kMyPlaces);
    readMyPlaces(*block);
    removeStaleTemporaries(kRecentPlaces);
    // Read after readMyPlaces, so that a save made there does not write these entries into
    // myplaces.ini.
    block->export_.places.self.readUserFile(kRecentPlaces);
    keepRecentPlaces(block->export_.places.recentPlaces.self);
    adjustAfterFiles(*block);
}

void runSettingsSchema(mwArena&)
{
    // On a repeated call the new block is made before the old one is destroyed. The schema is then
    // built in the current arena, not through the parameter.
    gProcessBlock = std::make_unique<mwRoot>();
    buildSettingsSchema(gProcessBlock.get());
}

int32_t getIntInRange(mwValue& value)
{
    int32_t number = value.getInt();
    // The limits sit in the same list as the named constants, so they are found by whole name and
    // integer kind. With a range of 16 to 256, a stored 1000 gives 256 and a stored 4 gives 16.
    // The stored number itself is not changed, and a value without limits comes back as it is.
    for (const mwValue* meta = value.meta; meta; meta = meta->next) {
        if (meta->kind() != mwKind::Int)
            continue;
        if (meta->nameText() == u"min")
            number = std::max(number, meta->data.i);
        else if (meta->nameText() == u"max")
            number = std::min(number, meta->data.i);
    }
    return number;
}
