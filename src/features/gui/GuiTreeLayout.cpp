#include "features/gui/GuiTreeLayout.h"

#include "common/dbase/Transformable.h"

void GuiTreeLayout::setPosition(double x, double y, double z)
{
    root_->pos = { x, y, z };
}

void GuiTreeLayout::setScale(double x, double y, double z)
{
    root_->scale = { x, y, z };
}

bool GuiTreeLayout::childPosition(const char16_t* name, double& x, double& y, double& z)
{
    mwDrawable* child = root_->findChild(name);
    if (child == nullptr)
        return false;
    x = child->pos.x, y = child->pos.y, z = child->pos.z;
    return true;
}

void GuiTreeLayout::setChildPosition(const char16_t* name, double x, double y, double z)
{
    if (mwDrawable* child = root_->findChild(name))
        child->pos = { x, y, z };
}

void GuiTreeLayout::updateGeometry()
{
    root_->updateGeometry(Vec3d {}, -1);
    // The boxes the pointer is picked in (each frame's, from its children)
    // follow the children the layout moved.
    root_->getBounds(nullptr);
}

void attachGuiLayout(InputHandler& handler, GuiTreeLayout* layout)
{
    handler.guiLayout = layout;
    // The GUI's origin is the middle of the control strip, whose height is
    // in screen pixels whatever the scale: at scale s the view's top edge is
    // (view height + half the strip) / s units above it, so the file's view
    // counts as (500 + 50) s - 50 pixels high.
    const double scale = handler.guiScale;
    const double halfStrip = kGuiStripHeight / 2.0;
    handler.layOutGui(kGuiFileViewWidth * scale, (kGuiFileViewHeight + halfStrip) * scale - halfStrip);
}
