/*
 * Joins the label, drawable, map element and navigation code to the globe, the provider table and
 * the registry by filling their service structs with the small callbacks defined here.
 * installDrawingServices stores the registry root and the provider table that the callbacks read
 * on each call, and removeDrawingServices empties the structs before it clears those two. The
 * channel table and the GUI layout are owned here, while other code holds plain pointers to them,
 * so those pointers are cleared before the objects go. Start-up makes the channel table, then
 * installs the drawing services, the navigation seams and the map element services.
 * registerProgramSeams adds probes that tell whether each connection is in place.
 */
#include "app/AppServices.h"

#include "app/AppIdentity.h"
#include "app/HandOff.h"
#include "common/base/Clock.h"
#include "common/dbase/DrawableServices.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/MapElemServices.h"
#include "common/dbase/Placemark.h"
#include "common/dbase/Transformable.h"
#include "common/registry/Value.h"
#include "common/shell/SeamRegistry.h"
#include "common/shell/ShellServices.h"
#include "data/ProviderTable.h"
#include "features/EarthPicker.h"
#include "features/ViewFootprint.h"
#include "features/gui/GuiTreeLayout.h"
#include "features/gui/Widget.h"
#include "globe/ChannelLodTable.h"
#include "globe/GlDriverReport.h"
#include "globe/GlobeServices.h"
#include "globe/GraphicsStartup.h"
#include "globe/QuadTree.h"
#include "globe/SceneRoots.h"
#include "globe/TerrainManager.h"
#include "globe/TextureTable.h"
#include "navigation/Cameras.h"
#include "navigation/ContextMenu.h"
#include "navigation/InputHandler.h"
#include "navigation/InputSettings.h"
#include "navigation/MotionModel.h"
#include "navigation/MouseNavigation.h"
#include "navigation/PointerTracker.h"
#include "navigation/TerrainQuery.h"
#include "navigation/ViewState.h"
#include "net/NetSettings.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

// Borrowed from the caller of installDrawingServices and null outside its install and remove pair;
// every callback that uses it tests it first.
ProviderTable* gProviders = nullptr;
mwValue* gRoot = nullptr;
// Owned here; globeServices().channels points at the same object.
std::unique_ptr<ChannelLodTable> gChannels;

// The registry value holds an address, and the cast trusts the path: it must name a Ptr value that
// really points at a Vec3d. The result is that live object, not a copy.
const Vec3d* vectorSetting(const char16_t* path)
{
    mwValue* value = gRoot != nullptr ? gRoot->find(path) : nullptr;
    return value != nullptr && value->kind() == mwKind::Ptr ? static_cast<const Vec3d*>(value->data.p) : nullptr;
}

Vec3d sceneOrigin()
{
    const Vec3d* origin = vectorSetting(u"view.worldOrigin");
    return origin != nullptr ? *origin : Vec3d {};
}

// Unlike sceneOrigin, this hands out the stored pointer itself, and null when the setting is
// missing or is not a Ptr value, so the user of the service has to expect null.
const double* cameraMatrix()
{
    mwValue* value = gRoot != nullptr ? gRoot->find(u"view.cameraMatrix") : nullptr;
    return value != nullptr && value->kind() == mwKind::Ptr ? static_cast<const double*>(value->data.p) : nullptr;
}

bool bindIcon(igVisualContext* context, uint32_t gid)
{
    TextureTable* table = textureTable();
    if (table == nullptr)
        return false;
    mwTexture* texture = table->getByGid(gid, nullptr);
    return texture != nullptr && texture->bind(context, 0) != 0;
}

// Works from the gid alone, without the texture table, and so succeeds for any gid. All four
// output pointers must be valid.
bool iconCell(uint32_t gid, float* u, float* v, float* width, float* height)
{
    const IconCell cell = mwTexture::getIconCell(gid);
    *u = cell.u;
    *v = cell.v;
    *width = cell.width;
    *height = cell.height;
    return true;
}

// A largest anisotropy of 1 means plain isotropic filtering, so only a driver above that has
// something to offer.
bool anisotropyUsable()
{
    return driverMaxAnisotropy() > 1.0f;
}

bool visibleCopyrights(std::vector<ProviderCopyright>& out)
{
    out.clear();
    if (gProviders == nullptr)
        return false;
    // The fixed array limits one call to 64 entries, and its size is passed along as that limit.
    VisibleCopyright seen[64];
    const size_t count = gProviders->getVisibleCopyrights(seen, std::size(seen));
    for (size_t i = 0; i < count; ++i)
        out.push_back({ seen[i].id, seen[i].visibleCount, std::u16string(seen[i].copyright), seen[i].copyrightPri });
    return true;
}

// A linear search by record id, since provider() takes an index and not an id. When nothing
// matches, text and priority keep the caller's values.
bool providerCopyright(int32_t provider, std::u16string& text, int32_t& priority)
{
    if (gProviders == nullptr)
        return false;
    for (size_t i = 0; i < gProviders->providerCount(); ++i) {
        const ProviderRecord& record = gProviders->provider(i);
        if (record.id == provider) {
            text = record.copyright;
            priority = record.copyrightPri;
            return true;
        }
    }
    return false;
}

// Only z is replaced, by the terrain height at the point. Without a terrain manager the point
// comes back unchanged, with the caller's own z.
Vec3d elevation(const Vec3d& point)
{
    Vec3d out = point;
    if (mwTerrainManager* terrain = terrainManager())
        out.z = terrain->terrainHeightAt(point);
    return out;
}

bool bindIconByGid(igVisualContext* context, uint32_t gidWord, igVertexArray* quad)
{
    TextureTable* table = textureTable();
    mwTexture* texture = table != nullptr ? table->getByGid(gidWord, quad) : nullptr;
    return texture != nullptr && texture->bind(context, 0) != 0;
}

bool bindIconByName(igVisualContext* context, const std::u16string& name, igVertexArray* quad, uint32_t variant)
{
    TextureTable* table = textureTable();
    mwTexture* texture = table != nullptr ? table->getByName(name, quad, variant) : nullptr;
    return texture != nullptr && texture->bind(context, 0) != 0;
}

float channelWeight(int32_t channel)
{
    // Without a channel table the weight is 1, so a product with it changes nothing.
    return gChannels ? gChannels->getWeight(channel) : 1.0f;
}

void countProvider(int32_t provider)
{
    if (gProviders != nullptr)
        gProviders->markVisible(provider);
}

// Holds no state and looks the terrain manager up on each call, so cameras can be given this
// object before a terrain manager exists.
class TerrainManagerQuery final : public TerrainQuery {
public:
    bool pick(const Vec3f& from, const Vec3f& to, Vec3f& hit) override
    {
        mwTerrainManager* terrain = terrainManager();
        if (terrain == nullptr)
            return false;
        // The manager works in doubles and the interface in floats, hence the conversions both
        // ways. hit is written only on success, and the tile centre is not passed on.
        Vec3d found, tileCentre;
        if (!terrain->pick({ from.x, from.y, from.z }, { to.x, to.y, to.z }, &found, &tileCentre))
            return false;
        hit = { float(found.x), float(found.y), float(found.z) };
        return true;
    }

    bool clampToGround(const Vec3d& geo, double clearance, double& d) override
    {
        mwTerrainManager* terrain = terrainManager();
        if (terrain == nullptr) {
            d = 0.0;
            return false;
        }
        double change = 0.0;
        const bool raised = terrain->clampToGround(geo, clearance, &change);
        // The result is true only for a negative change. A clamp that reports -12.5 gives d =
        // -12.5 and true; one that reports 3 gives d = 3 and false; no clamp gives d = 0 and
        // false.
        d = raised ? change : 0.0;
        return raised && d < 0.0;
    }
};

// The view footprint asks the current motion model to pick.
class CurrentModelPicker final : public EarthPicker {
public:
    bool pickEarthPoint(double x, double y) override
    {
        ViewState* view = cameras().viewState;
        return view != nullptr && view->current != nullptr && view->current->pickEarthPoint(x, y);
    }
    // Does no picking of its own: it returns the globePoint the current motion model holds at this
    // moment, or a default Vec3d when there is no model.
    Vec3d getGlobePoint() override
    {
        ViewState* view = cameras().viewState;
        return view != nullptr && view->current != nullptr ? view->current->globePoint : Vec3d {};
    }
};

// The input handler keeps a plain pointer to this layout, so removeNavigationSeams clears that
// pointer before it frees the layout.
std::unique_ptr<GuiTreeLayout> gGuiLayout;

// The map object under the pointer: the streamed tree first, then the search
// results, then the placemarks; the first answer wins.
class QuadTreeScenePicker final : public ScenePicker {
public:
    mwDrawable* pick(
        const Vec3d& point, const Matrix44d& viewProjection, double x, double y, PointerTracker& record) override
    {
        const SceneRoots& roots = sceneRoots();
        for (mwQuadTree* tree : { static_cast<mwQuadTree*>(roots.root3d), static_cast<mwQuadTree*>(roots.search),
                 static_cast<mwQuadTree*>(roots.placemarks) }) {
            if (tree == nullptr)
                continue;
            // Cleared before each tree, so that what a tree without a hit left in the record does
            // not mix with the next tree's answer.
            record.clear();
            PickRequest request;
            request.x = point.x;
            request.y = point.y;
            // The request borrows the record and the matrix by address and lives for this one
            // pickScreen call only.
            request.tracker = &record;
            request.viewMatrix = viewProjection.m;
            request.screenX = x;
            request.screenY = y;
            if (mwDrawable* hit = tree->pickScreen(request))
                return hit;
        }
        return nullptr;
    }
};

QuadTreeScenePicker gScenePicker;

// The placemarks' layer: the root node of the "Placemarks" tree while the
// scene's trees exist.
QuadTreeNode* placemarkRoot()
{
    LocalQuadTree* tree = sceneRoots().placemarks;
    return tree != nullptr ? tree->getRoot() : nullptr;
}

bool insertIntoPlacemarkTree(mwDrawable* placemark, const BoxQuery& bounds, float targetDepth, float startDepth)
{
    // The root may be null here, which is what the layer's present hook reports. The fixed
    // arguments after the depths are the same as in removeFromPlacemarkTree; keep the two calls
    // alike.
    return insertDrawable(placemarkRoot(), placemark, bounds, targetDepth, startDepth, -1, -1, 1, 1);
}

bool removeFromPlacemarkTree(mwDrawable* placemark, const BoxQuery& bounds, float targetDepth, float startDepth)
{
    return removeDrawable(placemarkRoot(), placemark, bounds, targetDepth, startDepth, -1, -1, 1, 1);
}

// What the context menu shows of a picked placemark.
bool placemarkMenuText(mwDrawable* drawable, MapObjectMenuText& out, Vec3d& position)
{
    // The cast also gives null for a null drawable. In that case, and for any other kind of
    // drawable, out and position stay untouched.
    const auto* placemark = dynamic_cast<const mwPlacemark*>(drawable);
    if (placemark == nullptr)
        return false;
    out.name = placemark->name;
    out.description = placemark->description.c_str();
    out.url = placemark->url1.c_str();
    position = placemark->pos;
    return true;
}

// The desktop's scale for its own controls (GDK_SCALE, a whole number as
// the desktops set it): the on-screen controls follow it. Anything but 1 to
// 4 is not a scale this display can mean.
double desktopScale()
{
    const char* text = std::getenv("GDK_SCALE");
    // The second character must end the text, so "2" gives 2.0 while "10" and "1.5" fall back to
    // 1.0. An empty text already fails on its first character, before the second is read.
    if (text == nullptr || text[0] < '1' || text[0] > '4' || text[1] != 0)
        return 1.0;
    return text[0] - '0';
}

} // namespace

// Only a reference is kept: the footprint must outlive every call of update.
ViewFootprintUpdater::ViewFootprintUpdater(ViewFootprint& footprint)
    : footprint_(footprint)
{
}

// Runs the footprint's picks only when something they depend on has changed since the last run, by
// comparing a snapshot of the view with the stored one.
void ViewFootprintUpdater::update()
{
    ViewState* view = cameras().viewState;
    if (view == nullptr || view->current == nullptr)
        return;
    // 16 matrix elements, 4 values for the window size and field of view, and 1 streaming flag
    // make 21. Another input needs a larger array both here and in last_.
    double now[21];
    for (int i = 0; i < 16; ++i)
        now[i] = view->worldMatrix.m[i];
    now[16] = view->width;
    now[17] = view->height;
    now[18] = view->fovx;
    now[19] = view->fovy;
    // The flag is stored as 0 or 1, and an unbound setting counts as 0, so switching terrain
    // streaming forces an update even when the view stands still.
    now[20] = footprint_.settings.terrainStreaming != nullptr && footprint_.settings.terrainStreaming->getBool();
    // The comparison is exact, so the smallest camera movement counts. valid_ lets the first call
    // through whatever last_ holds, and a NaN in the view never equals itself, so it causes an
    // update each time.
    if (valid_ && std::equal(std::begin(now), std::end(now), std::begin(last_)))
        return;
    CurrentModelPicker picker;
    footprint_.update(picker);
    std::copy(std::begin(now), std::end(now), std::begin(last_));
    valid_ = true;
}

void installDrawingServices(mwValue* root, igVisualContext* context, ProviderTable* providers)
{
    // Set before any service is handed out, because the callbacks read these two when they are
    // called.
    gRoot = root;
    gProviders = providers;

    LabelServices labels;
    labels.sceneOrigin = sceneOrigin;
    labels.bindIcon = bindIcon;
    labels.iconCell = iconCell;
    labels.anisotropyUsable = anisotropyUsable;
    labels.driverMaxAnisotropy = driverMaxAnisotropy;
    labels.visibleCopyrights = visibleCopyrights;
    labels.providerCopyright = providerCopyright;
    labels.cameraMatrix = cameraMatrix;
    // Read once here: a later change of root.appLanguage does not run this again.
    labels.language = getUiLanguage();
    bindLabelSettings(labels, root);
    setLabelServices(labels);

    DrawableServices drawables;
    drawables.getElevation = elevation;
    fillDrawableServices(drawables); // the pointer tracker's part
    drawables.seconds = getSeconds;
    drawables.visualContext = context;
    bindDrawableSettings(drawables, root);
    setDrawableServices(drawables);

    globeServices().labels = sceneLabelManager();
    // The main frame's overlays pane, made before the drawing services, keeps its loader.
    if (!hasOverlayLoader())
        setOverlayLoader(loadHandedOverlay);
}

void installMapElementServices(mwValue* root, mwChangeQueue* queue)
{
    MapElementServices services;
    services.labels = sceneLabelManager();
    services.bindIconByGid = bindIconByGid;
    services.bindIconByName = bindIconByName;
    services.setLineWidth = setGlLineWidth;
    services.channelWeight = channelWeight;
    services.countProvider = countProvider;
    bindMapElementSettings(services, root);
    setMapElementServices(services);
    // A null root is accepted at this step. The present road values are published first, because
    // the watch is there for later changes and would not deliver them.
    if (mwValue* roads = root != nullptr ? root->find(u"roadInfo") : nullptr) {
        publishRoadInfo(readRoadInfo(roads));
        watchRoadInfo(roads, queue);
    }
    installPlacemarkSeams();
}

void installPlacemarkSeams()
{
    PlacemarkLayerHooks layer;
    // Asked afresh on each call, so the layer follows the scene's trees as they are made and
    // destroyed, without a new installation.
    layer.present = [] { return placemarkRoot() != nullptr; };
    layer.insert = insertIntoPlacemarkTree;
    layer.remove = removeFromPlacemarkTree;
    setPlacemarkLayerHooks(layer);
    setPlacemarkTextSource(placemarkMenuText);
}

void removePlacemarkSeams()
{
    setPlacemarkTextSource(nullptr);
    setPlacemarkLayerHooks(PlacemarkLayerHooks {});
}

// Undoes both installDrawingServices and installMapElementServices. The channel table is left to
// destroyChannelTable.
void removeDrawingServices()
{
    removePlacemarkSeams();
    // This also drops a loader that was already set when installDrawingServices ran.
    setOverlayLoader({});
    setMapElementServices(MapElementServices {});
    setLabelServices(LabelServices {});
    setDrawableServices(DrawableServices {});
    globeServices().labels = nullptr;
    gProviders = nullptr;
    gRoot = nullptr;
}

// The object is made on the first call and keeps its address until the process ends, so callers
// may store the pointer and must not delete it.
TerrainQuery* programTerrainQuery()
{
    static TerrainManagerQuery query;
    return &query;
}

ChannelLodTable* createChannelTable(mwValue* root)
{
    // A second call destroys the earlier table, and with it the pointers returned before; the
    // globe's pointer is renewed on the next line.
    gChannels = std::make_unique<ChannelLodTable>(root);
    globeServices().channels = gChannels.get();
    return gChannels.get();
}

void destroyChannelTable()
{
    // Cleared first, so the globe services never point at a freed table.
    globeServices().channels = nullptr;
    gChannels.reset();
}

ChannelLodTable* channelTable()
{
    return gChannels.get();
}

void installNavigationSeams(mwDrawable* gui, ProviderTable* providers)
{
    setGuiRoot(gui);
    setScenePicker(&gScenePicker);
    setMenuProviderTable(providers);
    // The type code bit stands in for a dynamic_cast and is what makes the static_cast valid. A
    // null gui, or one without the bit, gets no layout, and the handler is then given null.
    mwTransformable* root = gui != nullptr && (gui->getTypeCode() & mwTransformable::kTypeCode) != 0
        ? static_cast<mwTransformable*>(gui)
        : nullptr;
    gGuiLayout = root != nullptr ? std::make_unique<GuiTreeLayout>(root) : nullptr;
    // The environment is read once, at installation.
    getInputHandler().guiScale = desktopScale();
    attachGuiLayout(getInputHandler(), gGuiLayout.get());
}

// Must run while the GUI tree still exists, since the layout was built on its root; shutdown
// therefore calls it before destroyGuiRoot.
void removeNavigationSeams()
{
    getInputHandler().guiLayout = nullptr;
    gGuiLayout.reset();
    setMenuProviderTable(nullptr);
    setScenePicker(nullptr);
    setGuiRoot(nullptr);
}

// The model is looked up on each call, so the overlay follows a change of the current motion
// model.
void drawMotionModelOverlay()
{
    ViewState* view = cameras().viewState;
    if (view != nullptr && view->current != nullptr)
        view->current->drawOverlay();
}

// Each probe for a required seam looks at the current state when it is run, so the answer changes
// with installation and removal. Call this after the wiring and before the seam report is written.
void registerProgramSeams()
{
    // typeid on the reference compares the object's actual class: plain ShellServices means that
    // no derived implementation has been set.
    registerSeam("setShellServices", SeamNeed::Filled, [] { return typeid(shellServices()) != typeid(ShellServices); });
    registerSeam("mainChangeQueue", SeamNeed::Filled, [] { return mainChangeQueue != nullptr; });
    registerSeam("setInputSettingsRoot", SeamNeed::Filled, [] { return inputSettingsRoot() != nullptr; });
    // One callback stands for the whole struct, here and in the similar probes below. A new member
    // of the struct is not covered by the probe.
    registerSeam("setLabelServices", SeamNeed::Filled, [] { return static_cast<bool>(labelServices().bindIcon); });
    registerSeam(
        "setDrawableServices", SeamNeed::Filled, [] { return static_cast<bool>(drawableServices().recordHit); });
    registerSeam("setMapElementServices", SeamNeed::Filled,
        [] { return static_cast<bool>(mapElementServices().bindIconByGid); });
    registerSeam("globeServices.labels", SeamNeed::Filled, [] { return globeServices().labels != nullptr; });
    registerSeam("globeServices.channels", SeamNeed::Filled, [] { return globeServices().channels != nullptr; });
    registerSeam("globeServices.terrain", SeamNeed::Filled, [] { return globeServices().terrain != nullptr; });
    registerSeam("setGuiRoot", SeamNeed::Filled, [] { return pointerGuiRoot() != nullptr; });
    registerSeam("InputHandler::guiLayout", SeamNeed::Filled, [] { return getInputHandler().guiLayout != nullptr; });
    registerSeam("setScenePicker", SeamNeed::Filled, [] { return scenePicker() != nullptr; });
    registerSeam("setMenuProviderTable", SeamNeed::Filled, [] { return currentMenuProviderTable() != nullptr; });
    registerSeam("setWidgetTextureTable", SeamNeed::Filled, [] { return widgetTextureTable() != nullptr; });
    registerSeam("setPlacemarkTextSource", SeamNeed::Filled, [] { return currentPlacemarkTextSource() != nullptr; });
    registerSeam(
        "setPlacemarkLayerHooks", SeamNeed::Filled, [] { return static_cast<bool>(placemarkLayerHooks().insert); });
    registerSeam("setSearchTreeInsert", SeamNeed::Filled, [] { return currentSearchTreeInsert() != nullptr; });
    registerSeam("setOverlayLoader", SeamNeed::Filled, hasOverlayLoader);
    registerSeam("HttpSettings::askProxyCredentials", SeamNeed::Filled,
        [] { return static_cast<bool>(getHttpSettings().askProxyCredentials); });
    // Injection points whose empty state is the program's own behaviour.
    registerSeam("setNetLogSink", SeamNeed::Optional, [] { return false; });
    registerSeam("setRegistryLogSink", SeamNeed::Optional, [] { return false; });
    registerSeam("setProxySettingsSource", SeamNeed::Optional, [] { return false; });
    registerSeam("setProxyNonceSource", SeamNeed::Optional, [] { return false; });
}
