// Names of GL enumeration values, for readable call records and log lines:
// the OpenGL 1.1 constants and the extension constants the graphics layer
// uses. Where several names share a value, the first one OpenGL defined wins
// (0x0DE1 is GL_TEXTURE_2D).
#pragma once

#include <GL/gl.h>

#include <string>

// The name of value ("GL_DEPTH_TEST"), or null when it has none here. Values
// below 0x100 are primitive modes, booleans and GL_ZERO/GL_ONE, whose meaning
// depends on the parameter: they have no name here.
const char* glEnumName(GLenum value);

// The name, or the value in hex ("0x8DA7") when it has none.
std::string glEnumText(GLenum value);

// A primitive mode: "GL_TRIANGLES", or the number when out of range.
std::string glPrimitiveText(GLenum mode);

// A bit mask: "GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT", unknown bits in hex,
// "0" for none.
std::string glMaskText(GLbitfield mask);
