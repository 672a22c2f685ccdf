// The input handler's layout of a GUI tree: the root's position and scale,
// and its named children moved to keep their anchors. The program and the
// GUI probe attach a tree the same way: the tree is laid out at once from
// the view its file was written for to the current view. Main thread only.
#pragma once

#include "navigation/InputHandler.h"

class mwTransformable;

// The view gui.ini places its controls on: the default window of 800 x 600
// less the control strip of 100 rows below the view.
constexpr double kGuiFileViewWidth = 800.0;
constexpr double kGuiFileViewHeight = 500.0;
constexpr double kGuiStripHeight = 100.0; // screen pixels at any scale

class GuiTreeLayout final : public GuiLayout {
public:
    explicit GuiTreeLayout(mwTransformable* root)
        : root_(root)
    {
    }
    void setPosition(double x, double y, double z) override;
    void setScale(double x, double y, double z) override;
    bool childPosition(const char16_t* name, double& x, double& y, double& z) override;
    void setChildPosition(const char16_t* name, double x, double y, double z) override;
    void updateGeometry() override;

private:
    mwTransformable* root_;
};

// Hands layout to handler (null: none) and lays the tree out on the
// current view at the handler's GUI scale.
void attachGuiLayout(InputHandler& handler, GuiTreeLayout* layout);
