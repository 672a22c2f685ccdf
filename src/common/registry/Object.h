// Base of the system's object model (drawables and what derives from them).
// A registry value of type <mwObjectRef> can point at one; the registry never
// owns it. getMeta describes the class as a registry struct for the text
// reader and writer.
#pragma once

#include <cstdint>
#include <string>

class mwValue;

class mwObject {
public:
    virtual ~mwObject() = default;

    // The struct that describes the class: "<mwObject>" with a <mwString> "name".
    virtual mwValue* getMeta();
    virtual const char16_t* getClassName() const { return u"mwObject"; }
    virtual uint32_t getTypeCode() const { return 0; }
    // Appends the object as text at an indentation depth; nothing for the base.
    virtual void write(std::u16string& out, int depth);

    // Builds (on first call in the current arena) and returns "<mwObject>".
    static mwValue* Meta();

    std::u16string name;
};
