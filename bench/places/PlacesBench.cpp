// The places pane over a My Places of 5 000 places in nested folders: a
// refill of every list (Refresh(-1)) and a click on My Places' check box
// that checks all of them (a counting stand-in for the globe's placemarks).
// Both stand beside the floor of their work, the least it can cost: one
// std::unordered_map insert of each entry's text keyed by its value, run in
// the same process. The goal: each within three times the floor. On a
// shared machine, compare them with --benchmark_enable_random_interleaving
// and repetitions, so the three see the same load.
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "platform/win/CommonControls.h"
#include "platform/win/ResourceBundle.h"
#include "ui/PlaceValues.h"
#include "ui/PlacesWnd.h"
#include "ui/SkinImage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

using namespace win;

// 20 folders of 10 folders of 25 places: 5 000 places three levels down.
constexpr int kOuterFolders = 20;
constexpr int kInnerFolders = 10;
constexpr int kPlacesPerFolder = 25;

// Counts what the globe would hold; every placemark is the one stand-in.
class CountingPlacemarks : public ui::PlacemarkMaker {
public:
    mwPlacemark* make(mwValue*) override
    {
        ++live;
        return reinterpret_cast<mwPlacemark*>(&live);
    }
    void remove(mwPlacemark*) override { --live; }
    int64_t live = 0;
};

std::u16string numbered(const char16_t* stem, int number)
{
    std::u16string text(stem);
    for (char c : std::to_string(number))
        text += char16_t(c);
    return text;
}

// A settings tree of its own over a scratch install folder, My Places filled,
// and the pane made over it.
struct Pane {
    Pane()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/places_bench.XXXXXX";
        top = mkdtemp(pattern.data());
        const std::filesystem::path data = std::filesystem::path(OV3D_SOURCE_DIR) / "data";
        std::filesystem::create_directories(top / "install");
        std::filesystem::create_directories(top / "user");
        std::filesystem::copy_file(data / "templates.ini", top / "install" / "templates.ini");
        changeCounter = 1;
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES };
        InitCommonControlsEx(&init);
        ui::setSkinResourceModule(
            openResourceModule(data, "orrinres", "en", std::filesystem::path(OV3D_BINARY_DIR) / "data"));

        mine = findValue(u"export.places.myPlaces");
        for (int outer = 0; outer < kOuterFolders; ++outer) {
            mwValue* folder = ui::makeFolder(numbered(u"Region ", outer).c_str(), mine);
            for (int inner = 0; inner < kInnerFolders; ++inner) {
                mwValue* sub = ui::makeFolder(numbered(u"Town ", inner).c_str(), folder);
                for (int place = 0; place < kPlacesPerFolder; ++place)
                    ui::makePlace(numbered(u"Place ", place).c_str(), nullptr, nullptr, 0, sub, false);
            }
        }
        pane = std::make_unique<ui::CPlacesWnd>(nullptr, placemarks);
        pane->CreateSkinWindow(nullptr, { 0, 0, 240, 600 }, u"", WS_POPUP | WS_VISIBLE, 0, 0);
    }
    ~Pane()
    {
        pane.reset();
        ui::setSkinResourceModule(nullptr);
        block.reset();
        arena.reset();
        std::filesystem::remove_all(top);
    }

    std::filesystem::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    CountingPlacemarks placemarks;
    std::unique_ptr<ui::CPlacesWnd> pane;
    mwValue* mine = nullptr;
};

// The floor: one insert of each folder's and place's text keyed by its value.
void insertEach(mwValue* folder, std::unordered_map<const mwValue*, std::u16string>& texts)
{
    for (mwValue* child = folder->firstChild(); child; child = child->next) {
        if (!child->isStruct())
            continue;
        texts.emplace(child, child->nameText());
        if (!child->find(u"longitude"))
            insertEach(child, texts);
    }
}

void BM_RefreshAllLists(benchmark::State& state)
{
    Pane pane;
    for (auto _ : state)
        pane.pane->Refresh(ui::CPlacesWnd::kRefreshAll);
}
BENCHMARK(BM_RefreshAllLists)->Unit(benchmark::kMillisecond);

void BM_CheckMyPlaces(benchmark::State& state)
{
    Pane pane;
    for (auto _ : state) {
        pane.pane->ToggleCheck(pane.pane->myRoot());
        state.PauseTiming();
        if (pane.placemarks.live != int64_t(kOuterFolders) * kInnerFolders * kPlacesPerFolder)
            state.SkipWithError("not every place got its placemark");
        pane.pane->ToggleCheck(pane.pane->myRoot());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CheckMyPlaces)->Unit(benchmark::kMillisecond);

void BM_FloorOneInsertPerEntry(benchmark::State& state)
{
    Pane pane;
    for (auto _ : state) {
        std::unordered_map<const mwValue*, std::u16string> texts;
        insertEach(pane.mine, texts);
        benchmark::DoNotOptimize(texts.size());
    }
}
BENCHMARK(BM_FloorOneInsertPerEntry)->Unit(benchmark::kMillisecond);

} // namespace
