// mapdemo: draws map elements the way the globe's layers do, for a look at
// streets, their names, sites and lines, and for the tests that probe them.
//
//   mapdemo --out FILE.png [--packets DIR] [--resources DIR]
//       opens an X window (512 x 384) and draws, seen from above longitude 0,
//       latitude 0 (2 degrees across): two ribbon streets with their names
//       along them, one of them running westwards so that its name is
//       flipped, two sites close together with disc icons whose labels move
//       to another corner when covered, and an orange polyline. Frames step
//       by 0.05 s until every label is opaque; the last one is written as an
//       RGB PNG. Standard output lists where things were drawn, in pixels
//       from the top left:
//         street NAME centre X Y      the road's centre line at its second point
//         street NAME text X0 Y0 X1 Y1 flipped F   the name's first and last glyph
//         site NAME icon X Y kind K   the icon's centre and the label's corner kind
//       With --packets the drawables packets of a globe-pack folder are drawn
//       instead, seen from above the middle of their points.
//   mapdemo --pick LON,LAT      no display: the element of the built-in scene
//                               picked at that point (degrees), as the
//                               pointer tracker asks: sites on screen, then
//                               streets near their centre line
//   mapdemo --ribbon "LON,LAT[,ALT] ..." --class C
//                               no display: the ribbon of a street through
//                               the points (degrees; altitude in earth radii)
//                               of road class C, one vertex a line as unit-globe
//                               Cartesian coordinates (earth radii)
//
// Streets and sites are drawn at model scales of their own: the label sizes
// of the two are made for different distances, and a demo frame should show
// both legibly. Fonts come from fontconfig; icons from the icon sheets (the
// build's data/resources unless --resources). Exit status 0 on success;
// otherwise one line on stderr and 1 (2 for bad arguments).
#include "common/base/GlobeMath.h"
#include "common/base/Utf8.h"
#include "common/dbase/DrawableStyleTable.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelManager.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/MapElemServices.h"
#include "common/dbase/StreetRibbon.h"
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "common/shell/CacheNodeId.h"
#include "common/shell/FrameGlobals.h"
#include "globe/GlDriverReport.h"
#include "globe/TextureTable.h"
#include "kit/core/KitStartup.h"
#include "kit/core/igMath.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVertexArray.h"
#include "win32OGL/igOglVisualContext.h"

#include "DemoKit.h"
#include "PackFolder.h"
#include "PacketDump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr int kMaxFrames = 400;
constexpr int kPacketFrames = 60;
constexpr double kFrameStep = 0.05;
constexpr double kDegree = 1.0 / 180; // globe units
constexpr double kPi = 3.141592653589793;
constexpr double kSceneDegrees = 2.0; // across the window
// Model scales: texts about 1.15 x their texel size on screen at this zoom.
constexpr double kSiteModelScale = 0.031;
constexpr double kStreetModelScale = 1.67e-4;
constexpr int kStreetClass = 12;
constexpr float kStreetHalfWidth = 4.3e-4f; // globe units: a road 40 pixels wide

// ---- the scene

struct Scene {
    Vec3d origin; // the tile corner the elements are built against
    std::vector<mwDrawable*> elements;
    DrawableList* packetList = nullptr; // with --packets
    std::vector<DrawableList*> lists;
    DrawableStyle streetStyle, lineStyle, siteStyle;

    ~Scene()
    {
        for (mwDrawable* e : elements)
            delete e;
        for (DrawableList* list : lists)
            destroyDrawablesReferent(list);
    }

    template <typename Element> Element* add(std::u16string name, std::vector<Vec3d> points, int index)
    {
        auto* element = new Element();
        elements.push_back(element);
        element->name = std::move(name);
        element->localPt.assign(points.data(), uint32_t(points.size()), nullptr);
        element->numPt = uint16_t(points.size());
        element->updateGeometry(origin, index);
        return element;
    }

    void buildDemo()
    {
        origin = { 0, 0, 0 };
        geoToCartesian(origin);
        streetStyle.labelColor = int32_t(0xFF30B8F0); // amber (red in the low byte)
        lineStyle.labelColor = int32_t(0xFF0080FF); // orange
        lineStyle.scale = 3;
        std::vector<Vec3d> east, west, coast;
        for (int i = 0; i <= 16; ++i) {
            const double lon = (-0.8 + 0.1 * i) * kDegree;
            east.push_back({ lon, (-0.3 + 0.04 * std::sin(i * 0.4)) * kDegree, 0 });
            west.push_back({ -lon, (0.45 + 0.03 * std::cos(i * 0.5)) * kDegree, 0 });
            coast.push_back({ lon, (-0.62 + 0.05 * std::sin(i * 1.3)) * kDegree, 0 });
        }
        add<mwStreet>(u"HARBOUR ROAD", east, kStreetClass)->styleRecord = &streetStyle;
        add<mwStreet>(u"MILL LANE", west, kStreetClass)->styleRecord = &streetStyle;
        add<mwPolyLine>(u"coast", coast, 0)->styleRecord = &lineStyle;
        mwSite* first = add<mwSite>(u"Nord", { { -0.25 * kDegree, 0.1 * kDegree, 0 } }, 0);
        first->texId = 1; // blue disc
        first->styleRecord = &siteStyle;
        mwSite* second = add<mwSite>(u"Cafe Sud", { { -0.2 * kDegree, -0.04 * kDegree, 0 } }, 0);
        second->texId = 3; // orange diamond
        second->styleRecord = &siteStyle;
    }
};

// The view: seen from straight above centre, kSceneDegrees across; the
// view-projection as 16 doubles (GL's column order, which is the row-vector
// order the labels and picks use), east and north as the screen's right and up.
struct View {
    double m[16] = {};
    double right[3] = {}, up[3] = {};

    void lookAt(double lon, double lat, double degreesAcross)
    {
        const double a = (lon + 0.5) * kPi, b = lat * kPi;
        const double p[3] = { std::cos(b) * std::cos(a), std::sin(b), -std::cos(b) * std::sin(a) };
        const double east[3] = { -std::sin(a), 0, -std::cos(a) };
        const double north[3] = { -std::sin(b) * std::cos(a), std::cos(b), std::sin(b) * std::sin(a) };
        const double unitsPerPixel = degreesAcross * kPi / 180 / kWidth;
        const double sx = unitsPerPixel * kWidth / 2, sy = unitsPerPixel * kHeight / 2;
        auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
        for (int i = 0; i < 3; ++i) {
            m[i * 4 + 0] = east[i] / sx;
            m[i * 4 + 1] = north[i] / sy;
            m[i * 4 + 2] = -0.5 * p[i];
            right[i] = east[i];
            up[i] = north[i];
        }
        m[12] = -dot(east, p) / sx;
        m[13] = -dot(north, p) / sy;
        m[14] = 0.5 * dot(p, p);
        m[15] = 1;
    }
    // Pixel (top row first) of a Cartesian point.
    void pixel(const Vec3d& q, double& x, double& y) const
    {
        const double nx = q.x * m[0] + q.y * m[4] + q.z * m[8] + m[12];
        const double ny = q.x * m[1] + q.y * m[5] + q.z * m[9] + m[13];
        x = (nx + 1) / 2 * kWidth;
        y = (1 - ny) / 2 * kHeight;
    }
    igMatrix44f floats() const
    {
        igMatrix44f out;
        for (int i = 0; i < 16; ++i)
            out[i] = float(m[i]);
        return out;
    }
};

// ---- settings and services

class Settings : public DemoSettings {
public:
    Settings()
    {
        make(u"model.draw", gBoolType);
        make(u"view.sizex", gIntType)->setInt(kWidth);
        make(u"view.sizey", gIntType)->setInt(kHeight);
        modelScale = make(u"model.scale", gDoubleType);
        make(u"export.options.Labels/Icons Size", gFloatType)->setFloat(1);
        make(u"export.legend.terrain", gFloatType)->setFloat(1);
        LabelServices labelServices;
        bindLabelSettings(labelServices, root);
        setLabelServices(labelServices);
    }
    ~Settings()
    {
        setLabelServices(LabelServices {});
        setMapElementServices(MapElementServices {});
    }

    void bindElements(MapElementServices& services) { bindMapElementSettings(services, root); }

    mwValue* modelScale = nullptr;
};

TextureTable* gTextures = nullptr;

bool bindIconByGid(igVisualContext* context, uint32_t gid, igVertexArray* quad)
{
    mwTexture* texture = gTextures ? gTextures->getByGid(gid, quad) : nullptr;
    return texture && texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR) != 0;
}

bool bindIconByName(igVisualContext* context, const std::u16string& name, igVertexArray* quad, uint32_t variant)
{
    mwTexture* texture = gTextures ? gTextures->getByName(name, quad, variant) : nullptr;
    return texture && texture->bind(context, IG_GFX_TEXTURE_FILTER_LINEAR) != 0;
}

// Road settings that give the demo's class its width.
void publishDemoRoads()
{
    RoadInfo roads;
    roads.scale = 1;
    roads.levels[kStreetClass] = kStreetHalfWidth;
    publishRoadInfo(roads);
}

// ---- output

std::string narrow(const std::u16string& text)
{
    return toUtf8(text);
}

// Where the scene's elements were drawn, for the tests.
void report(const Scene& scene, const View& view)
{
    for (const mwDrawable* e : scene.elements) {
        if (const auto* street = dynamic_cast<const mwStreet*>(e)) {
            // A point inside the road, clear of its ends and of the name.
            Vec3d second = street->localPt.points[1];
            geoToCartesian(second);
            double x, y;
            view.pixel(second, x, y);
            std::printf("street %s centre %.1f %.1f\n", narrow(street->name).c_str(), x, y);
            const TextLabel* label = street->label;
            if (label && label->vertices.size() >= 8) {
                auto glyphMiddle = [&](size_t quad, double& px, double& py) {
                    const TextLabel::Vertex* v = &label->vertices[quad * 4];
                    Vec3d q { label->anchor[0], label->anchor[1], label->anchor[2] };
                    q.x += (v[0].x + v[1].x + v[2].x + v[3].x) / 4;
                    q.y += (v[0].y + v[1].y + v[2].y + v[3].y) / 4;
                    q.z += (v[0].z + v[1].z + v[2].z + v[3].z) / 4;
                    view.pixel(q, px, py);
                };
                double x0, y0, x1, y1;
                glyphMiddle(0, x0, y0);
                glyphMiddle(label->vertices.size() / 4 - 1, x1, y1);
                std::printf("street %s text %.1f %.1f %.1f %.1f flipped %d\n", narrow(street->name).c_str(), x0, y0, x1,
                    y1, (label->flags & TextLabel::kFlipped) ? 1 : 0);
            }
        } else if (const auto* site = dynamic_cast<const mwSite*>(e)) {
            const TextLabel* label = site->label;
            if (!label || !label->iconQuad)
                continue;
            Vec3d q { label->anchor[0], label->anchor[1], label->anchor[2] };
            for (uint32_t i = 0; i < 4; ++i) {
                igVec3f v;
                label->iconQuad->getPosition(i, v);
                q.x += v.x / 4;
                q.y += v.y / 4;
                q.z += v.z / 4;
            }
            double x, y;
            view.pixel(q, x, y);
            std::printf("site %s icon %.1f %.1f kind %x\n", narrow(site->name).c_str(), x, y, label->kind);
        }
    }
}

// ---- packets

// The drawables packets of a globe-pack folder ("f1c-0DIGITS-d.C.V"), decoded.
std::string loadPackets(const std::string& dir, Scene& scene)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        unsigned channel = 0, version = 0;
        const size_t dash = name.find("-d.");
        if (name.rfind("f1c-0", 0) != 0 || dash == std::string::npos
            || std::sscanf(name.c_str() + dash, "-d.%u.%u", &channel, &version) != 2)
            continue;
        std::vector<uint8_t> digits;
        for (size_t i = 5; i < dash; ++i)
            digits.push_back(uint8_t(name[i] - '0'));
        if (digits.size() > CacheNodeId::kMaxDigits)
            continue;
        const CacheNodeId id
            = makeCacheNodeId(3, 1, uint16_t(version), uint32_t(digits.size()), digits.data(), uint16_t(channel));
        if (globepack::packetFileName(id) != name)
            continue;
        std::string bytes, failure;
        if (!globepack::packetBytes(dir, name, bytes, failure))
            return name + ": " + failure;
        DrawableList* list = createDrawablesReferent(
            id, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr, nullptr, {});
        if (list)
            scene.lists.push_back(list);
    }
    if (error)
        return "cannot list " + dir;
    if (scene.lists.empty())
        return "no drawables packets in " + dir;
    return {};
}

// The middle of every point of the lists, and the span across them (degrees).
void packetsView(const Scene& scene, double& lon, double& lat, double& degrees)
{
    double x0 = 1, x1 = -1, y0 = 1, y1 = -1;
    for (const DrawableList* list : scene.lists)
        for (const mwDrawable* e = list->head; e; e = e->nextElement)
            for (uint32_t i = 0; i < e->numPt; ++i) {
                x0 = std::min(x0, e->localPt.points[i].x), x1 = std::max(x1, e->localPt.points[i].x);
                y0 = std::min(y0, e->localPt.points[i].y), y1 = std::max(y1, e->localPt.points[i].y);
            }
    lon = (x0 + x1) / 2;
    lat = (y0 + y1) / 2;
    degrees = std::clamp(std::max(x1 - x0, (y1 - y0) * kWidth / kHeight) * 180 * 1.1, 0.01, 180.0);
}

// ---- drawing

std::string run(const char* outPath, const char* packetsDir, const std::string& resources)
{
    DemoWindow window("mapdemo", kWidth, kHeight);
    std::string failure = window.open();
    if (!failure.empty())
        return failure;
    igOglVisualContext& context = window.context();
    Settings settings;
    frameStep = kFrameStep;
    TextureTable textures;
    textures.setResourceLoader(folderResourceLoader(resources));
    gTextures = &textures;
    GlyphCache* cache = getGlyphCache(&context, 1024, 1024, 2, 1, 2);
    std::string result;
    {
        LabelManager labels(&context);
        MapElementServices services;
        settings.bindElements(services);
        services.labels = &labels;
        services.bindIconByGid = bindIconByGid;
        services.bindIconByName = bindIconByName;
        services.setLineWidth = setGlLineWidth;
        setMapElementServices(services);
        publishDemoRoads();

        Scene scene;
        View view;
        double siteScale = kSiteModelScale, streetScale = kStreetModelScale;
        if (packetsDir) {
            failure = loadPackets(packetsDir, scene);
            if (!failure.empty())
                return failure;
            double lon, lat, degrees;
            packetsView(scene, lon, lat, degrees);
            view.lookAt(lon, lat, degrees);
            publishRoadInfo(RoadInfo {});
            siteScale *= degrees / kSceneDegrees;
            streetScale *= degrees / kSceneDegrees;
            for (DrawableList* list : scene.lists)
                prepareDrawablesGeometry(list);
        } else {
            scene.buildDemo();
            view.lookAt(0, 0, kSceneDegrees);
        }

        igImage* frame = igImage::create();
        bool settled = false;
        for (int i = 0; i < kMaxFrames && !settled; ++i) {
            if (!context.beginFrame())
                return "cannot begin a frame";
            context.loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, view.floats());
            context.loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
            context.setDepthTestEnabled(false);
            context.setCullFaceEnabled(false);
            context.setBlendingEnabled(true);
            context.setBlendFunctions(
                IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA, IG_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
            context.setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_MODULATE);
            context.setClearColorf(40 / 255.0f, 60 / 255.0f, 50 / 255.0f, 1.0f);
            context.clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
            cache->beginFrame();
            labels.setView(view.m, 1.0, view.up, view.right, 0);
            // As the layer draw enters a tile: the corner anchors labels and vertices.
            auto drawAll
                = [&](const Vec3d& corner, mwDrawable* const* begin, mwDrawable* const* end, mwDrawable* chain) {
                      labels.setPosition(corner.x, corner.y, corner.z);
                      igMatrix44f translation;
                      translation.makeTranslation(igVec3f { float(corner.x), float(corner.y), float(corner.z) });
                      context.pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, translation);
                      auto one = [&](mwDrawable* e) {
                          settings.modelScale->setDouble(dynamic_cast<mwStreet*>(e) ? streetScale : siteScale);
                          e->draw(&context, 1.0f, 0);
                      };
                      for (mwDrawable* const* e = begin; e != end; ++e)
                          one(*e);
                      for (mwDrawable* e = chain; e; e = e->nextElement)
                          one(e);
                      context.popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
                  };
            drawAll(scene.origin, scene.elements.data(), scene.elements.data() + scene.elements.size(), nullptr);
            for (DrawableList* list : scene.lists)
                drawAll(list->tileCorner, nullptr, nullptr, list->head);
            settled = true;
            for (TextLabel* label = labels.firstListed(); label; label = LabelManager::nextListed(label))
                settled = settled && label->alpha >= 1.0f;
            // Labels of packets come and go as they find room: give their
            // glyphs time to be rendered before taking the picture.
            if (packetsDir && i < kPacketFrames)
                settled = false;
            // The demo's streets and sites all show their names.
            for (const mwDrawable* e : scene.elements)
                if (auto* area = dynamic_cast<const mwArea*>(e); area && area->label)
                    settled = settled && area->label->listed;
            labels.draw(&context);
            cache->endFrame();
            changeCounter.fetch_add(1);
            if (settled && !context.readPixelsToImage2(window.destination(), frame, 0, 0, kWidth, kHeight))
                result = "cannot read the frame back";
            context.endFrame();
        }
        if (!settled && result.empty())
            result = "the labels did not become opaque";
        if (result.empty() && outPath) {
            const uint32_t bytes = frame->bytesPerPixel();
            std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
            for (size_t p = 0; p < size_t(kWidth) * kHeight && frame->_pImage; ++p) {
                const size_t row = p / kWidth, column = p % kWidth;
                std::memcpy(&rgb[p * 3], frame->_pImage + row * frame->_bytesPerRow + column * bytes, 3);
            }
            if (!frame->_pImage || (bytes != 3 && bytes != 4))
                result = "the read-back image has no RGB pixels";
            else if (!writePng(outPath, rgb.data(), kWidth, kHeight, 3, true))
                result = std::string("cannot write ") + outPath;
        }
        if (result.empty())
            report(scene, view);
        frame->release();
        setMapElementServices(MapElementServices {});
        // The scene's elements give their labels back before the manager goes.
    }
    gTextures = nullptr;
    destroyGlyphCache();
    return result;
}

// ---- the inspection modes

bool parseDegrees(const std::string& text, std::vector<Vec3d>& points)
{
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        for (char& c : word)
            if (c == ',' || c == ';')
                c = ' ';
        std::istringstream numbers(word);
        Vec3d p { 0, 0, 0 };
        if (!(numbers >> p.x >> p.y))
            return false;
        numbers >> p.z;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
        points.push_back({ p.x / 180, p.y / 180, p.z });
    }
    return !points.empty();
}

int printRibbon(const std::string& pointsText, int roadClass)
{
    std::vector<Vec3d> points;
    if (!parseDegrees(pointsText, points)) {
        std::fprintf(stderr, "mapdemo: bad points \"%s\"\n", pointsText.c_str());
        return 2;
    }
    std::vector<igVec3f> ribbon;
    const Vec3d origin { 0, 0, 0 };
    if (!buildStreetRibbon(
            points.data(), uint32_t(points.size()), streetHalfWidth(roadClass, RoadInfo {}), origin, ribbon)) {
        std::fprintf(stderr, "mapdemo: no ribbon for %zu point(s)\n", points.size());
        return 1;
    }
    for (const igVec3f& v : ribbon)
        std::printf("%.9f %.9f %.9f\n", v.x, v.y, v.z);
    return 0;
}

int printPick(const std::string& where)
{
    std::vector<Vec3d> at;
    if (!parseDegrees(where, at) || at.size() != 1) {
        std::fprintf(stderr, "mapdemo: bad point \"%s\"\n", where.c_str());
        return 2;
    }
    Settings settings;
    LabelManager labels; // no display: labels make their icon quads, nothing is drawn
    MapElementServices services;
    settings.bindElements(services);
    services.labels = &labels;
    setMapElementServices(services);
    publishDemoRoads();
    settings.modelScale->setDouble(kSiteModelScale);
    Scene scene;
    scene.buildDemo();
    View view;
    view.lookAt(0, 0, kSceneDegrees);
    labels.setView(view.m, 1.0, view.up, view.right, 0);
    labels.setPosition(scene.origin.x, scene.origin.y, scene.origin.z);
    for (mwDrawable* e : scene.elements)
        e->draw(nullptr, 1.0f, 0);
    Vec3d q = at[0];
    geoToCartesian(q);
    const double sx = q.x * view.m[0] + q.y * view.m[4] + q.z * view.m[8] + view.m[12];
    const double sy = q.x * view.m[1] + q.y * view.m[5] + q.z * view.m[9] + view.m[13];
    const mwDrawable* picked = nullptr;
    double best = 0;
    for (mwDrawable* e : scene.elements) {
        double distance = 0;
        if (e->pickScreen(view.m, Vec3d {}, &distance, sx, sy) && (!picked || distance < best)) {
            picked = e;
            best = distance;
        }
    }
    if (picked) {
        std::printf("%s \"%s\" %.1f pixels away\n", narrow(picked->getClassName()).c_str(),
            narrow(picked->name).c_str(), std::sqrt(best));
        return 0;
    }
    for (mwDrawable* e : scene.elements)
        if (mwDrawable* hit = e->pick(at[0], nullptr); hit && dynamic_cast<mwStreet*>(hit)) {
            std::printf("%s \"%s\"\n", narrow(hit->getClassName()).c_str(), narrow(hit->name).c_str());
            return 0;
        }
    std::printf("nothing\n");
    return 0;
}

int usage()
{
    std::fprintf(stderr,
        "usage: mapdemo --out FILE.png [--packets DIR] [--resources DIR]\n"
        "       mapdemo --pick LON,LAT\n"
        "       mapdemo --ribbon \"LON,LAT[,ALT] ...\" --class C\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out, packets, pick, ribbon, resources = OV3D_RESOURCE_DIR;
    int roadClass = -1000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--out")
            out = value;
        else if (arg == "--packets")
            packets = value;
        else if (arg == "--resources")
            resources = value;
        else if (arg == "--pick")
            pick = value;
        else if (arg == "--ribbon")
            ribbon = value;
        else if (arg == "--class") {
            char* end = nullptr;
            const long c = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end || c < -1000 || c > 1000)
                return usage();
            roadClass = int(c);
        } else
            return usage();
    }
    if (!ribbon.empty())
        return roadClass == -1000 ? usage() : printRibbon(ribbon, roadClass);
    KitCoreStartup kit;
    kitGraphicsStartup();
    if (!pick.empty())
        return printPick(pick);
    if (out.empty())
        return usage();
    igOglVisualContext::getClassMeta();
    const std::string failure = run(out.c_str(), packets.empty() ? nullptr : packets.c_str(), resources);
    if (!failure.empty()) {
        std::fprintf(stderr, "mapdemo: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
