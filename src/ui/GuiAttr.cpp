#include "ui/GuiAttr.h"

#include <memory>

namespace ui {

namespace {

GUIAttr* current = nullptr;

} // namespace

GUIAttr::GUIAttr()
{
    font_ = win::CreateFont(kFontHeight, 0, kFontWeight, false, u"MS Shell Dlg");
    if (!current)
        current = this;
}

GUIAttr::~GUIAttr()
{
    if (font_)
        win::DeleteObject(font_);
    if (current == this)
        current = nullptr;
}

GUIAttr& GUIAttr::instance()
{
    // Deleted at process exit, after every window that borrowed the font.
    static std::unique_ptr<GUIAttr> made;
    if (!current)
        made = std::make_unique<GUIAttr>();
    return *current;
}

} // namespace ui
