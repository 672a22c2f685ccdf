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
}

void attachGuiLayout(InputHandler& handler, GuiTreeLayout* layout)
{
    handler.guiLayout = layout;
    handler.layOutGui(kGuiFileViewWidth * handler.guiScale, kGuiFileViewHeight * handler.guiScale);
}
