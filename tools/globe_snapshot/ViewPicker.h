// ViewPicker: the program's earth picker for the tools that draw the real
// frame. The program's view footprint picks through the current motion
// model, whose ray follows the view's own eye, axes and field of view; the
// tools make a trackball motion current on their view and pick the same way,
// so the halo and the footprint sit where the program puts them.
#pragma once

#include "features/EarthPicker.h"
#include "navigation/TrackballMotion.h"
#include "navigation/ViewState.h"

class ViewPicker final : public EarthPicker {
public:
    explicit ViewPicker(ViewState& view)
        : view_(view)
        , model_(&view)
    {
        view_.current = &model_;
    }
    ~ViewPicker() override
    {
        if (view_.current == &model_)
            view_.current = nullptr;
    }
    ViewPicker(const ViewPicker&) = delete;
    ViewPicker& operator=(const ViewPicker&) = delete;

    bool pickEarthPoint(double x, double y) override { return model_.pickEarthPoint(x, y); }
    Vec3d getGlobePoint() override { return model_.globePoint; }

private:
    ViewState& view_;
    mwTrackballMotion model_;
};
