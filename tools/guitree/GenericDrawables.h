// Stand-ins for the classes behind the GUI tree's tags, for tools and fuzz
// targets that read trees without the controls: frames, windows, button
// boxes and tab sets are transformables, every other tag a plain drawable;
// each keeps its tag's class name, so a tree writes back as it was read.
#pragma once

#include "common/dbase/Drawable.h"
#include "common/dbase/Transformable.h"

#include <string>

namespace generic_drawables {

class Leaf : public mwDrawable {
public:
    explicit Leaf(std::u16string className)
        : className(std::move(className))
    {
    }
    const char16_t* getClassName() const override { return className.c_str(); }
    std::u16string className;
};

class Container : public mwTransformable {
public:
    explicit Container(std::u16string className)
        : className(std::move(className))
    {
    }
    const char16_t* getClassName() const override { return className.c_str(); }
    std::u16string className;
};

template <int Index> mwDrawable* make()
{
    const std::u16string_view tag = drawableTags[Index].tag;
    std::u16string name(tag.substr(1, tag.size() - 2));
    if (name == u"mwFrame" || name == u"mwWindow" || name == u"mwButtonBox" || name == u"mwTabSet")
        return new Container(std::move(name));
    return new Leaf(std::move(name));
}

template <int... Index> void registerAll(std::integer_sequence<int, Index...>)
{
    (registerDrawableFactory(drawableTags[Index].tag, &make<Index>), ...);
}

inline void registerAll()
{
    registerAll(std::make_integer_sequence<int, kDrawableTagCount>());
}

} // namespace generic_drawables
