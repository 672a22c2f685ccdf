// The list of every entry point the GL dispatch table holds, as X-macros, so
// that the table, the loader and the recording fake are generated from one
// place and can never disagree.
//
// Each entry carries a string with one letter per parameter that says how the
// recording fake prints it (the C types cannot: GLenum, GLbitfield and GLuint
// are all "unsigned int"):
//   .  a number, printed by its C type
//   e  an enumeration, printed by name (0 and 1 as GL_ZERO and GL_ONE, other
//      values below 0x100 as numbers: glTexImage2D's component counts)
//   E  an integer parameter that carries an enumeration (glTexParameteri and
//      kin), printed by name when it is a known one of 0x100 or above
//   d  a primitive mode (GL_POINTS .. GL_POLYGON)
//   m  a bit mask of *_BIT values
//   z  a boolean (GL_TRUE / GL_FALSE)
//   1-4, M  an input array of 1 to 4 or 16 elements, printed in full
//   V  an input array whose length the preceding enumeration decides
//      (4 for colours, positions and planes, 3 for directions, else 1)
//   n  an input array whose length is the preceding count parameter
//   p  any other pointer (data, outputs), printed as "ptr" or "null"
#pragma once

// OpenGL 1.1, all 336 entry points. Found in libGL by their own names.
#define OV3D_GL_CORE_ENTRY_POINTS(X)                                                                                   \
    X(Accum, "e.")                                                                                                     \
    X(AlphaFunc, "e.")                                                                                                 \
    X(AreTexturesResident, ".np")                                                                                      \
    X(ArrayElement, ".")                                                                                               \
    X(Begin, "d")                                                                                                      \
    X(BindTexture, "e.")                                                                                               \
    X(Bitmap, "......p")                                                                                               \
    X(BlendFunc, "ee")                                                                                                 \
    X(CallList, ".")                                                                                                   \
    X(CallLists, ".ep")                                                                                                \
    X(Clear, "m")                                                                                                      \
    X(ClearAccum, "....")                                                                                              \
    X(ClearColor, "....")                                                                                              \
    X(ClearDepth, ".")                                                                                                 \
    X(ClearIndex, ".")                                                                                                 \
    X(ClearStencil, ".")                                                                                               \
    X(ClipPlane, "e4")                                                                                                 \
    X(Color3b, "...")                                                                                                  \
    X(Color3bv, "3")                                                                                                   \
    X(Color3d, "...")                                                                                                  \
    X(Color3dv, "3")                                                                                                   \
    X(Color3f, "...")                                                                                                  \
    X(Color3fv, "3")                                                                                                   \
    X(Color3i, "...")                                                                                                  \
    X(Color3iv, "3")                                                                                                   \
    X(Color3s, "...")                                                                                                  \
    X(Color3sv, "3")                                                                                                   \
    X(Color3ub, "...")                                                                                                 \
    X(Color3ubv, "3")                                                                                                  \
    X(Color3ui, "...")                                                                                                 \
    X(Color3uiv, "3")                                                                                                  \
    X(Color3us, "...")                                                                                                 \
    X(Color3usv, "3")                                                                                                  \
    X(Color4b, "....")                                                                                                 \
    X(Color4bv, "4")                                                                                                   \
    X(Color4d, "....")                                                                                                 \
    X(Color4dv, "4")                                                                                                   \
    X(Color4f, "....")                                                                                                 \
    X(Color4fv, "4")                                                                                                   \
    X(Color4i, "....")                                                                                                 \
    X(Color4iv, "4")                                                                                                   \
    X(Color4s, "....")                                                                                                 \
    X(Color4sv, "4")                                                                                                   \
    X(Color4ub, "....")                                                                                                \
    X(Color4ubv, "4")                                                                                                  \
    X(Color4ui, "....")                                                                                                \
    X(Color4uiv, "4")                                                                                                  \
    X(Color4us, "....")                                                                                                \
    X(Color4usv, "4")                                                                                                  \
    X(ColorMask, "zzzz")                                                                                               \
    X(ColorMaterial, "ee")                                                                                             \
    X(ColorPointer, ".e.p")                                                                                            \
    X(CopyPixels, "....e")                                                                                             \
    X(CopyTexImage1D, "e.e....")                                                                                       \
    X(CopyTexImage2D, "e.e.....")                                                                                      \
    X(CopyTexSubImage1D, "e.....")                                                                                     \
    X(CopyTexSubImage2D, "e.......")                                                                                   \
    X(CullFace, "e")                                                                                                   \
    X(DeleteLists, "..")                                                                                               \
    X(DeleteTextures, ".n")                                                                                            \
    X(DepthFunc, "e")                                                                                                  \
    X(DepthMask, "z")                                                                                                  \
    X(DepthRange, "..")                                                                                                \
    X(Disable, "e")                                                                                                    \
    X(DisableClientState, "e")                                                                                         \
    X(DrawArrays, "d..")                                                                                               \
    X(DrawBuffer, "e")                                                                                                 \
    X(DrawElements, "d.ep")                                                                                            \
    X(DrawPixels, "..eep")                                                                                             \
    X(EdgeFlag, "z")                                                                                                   \
    X(EdgeFlagPointer, ".p")                                                                                           \
    X(EdgeFlagv, "1")                                                                                                  \
    X(Enable, "e")                                                                                                     \
    X(EnableClientState, "e")                                                                                          \
    X(End, "")                                                                                                         \
    X(EndList, "")                                                                                                     \
    X(EvalCoord1d, ".")                                                                                                \
    X(EvalCoord1dv, "1")                                                                                               \
    X(EvalCoord1f, ".")                                                                                                \
    X(EvalCoord1fv, "1")                                                                                               \
    X(EvalCoord2d, "..")                                                                                               \
    X(EvalCoord2dv, "2")                                                                                               \
    X(EvalCoord2f, "..")                                                                                               \
    X(EvalCoord2fv, "2")                                                                                               \
    X(EvalMesh1, "e..")                                                                                                \
    X(EvalMesh2, "e....")                                                                                              \
    X(EvalPoint1, ".")                                                                                                 \
    X(EvalPoint2, "..")                                                                                                \
    X(FeedbackBuffer, ".ep")                                                                                           \
    X(Finish, "")                                                                                                      \
    X(Flush, "")                                                                                                       \
    X(Fogf, "e.")                                                                                                      \
    X(Fogfv, "eV")                                                                                                     \
    X(Fogi, "eE")                                                                                                      \
    X(Fogiv, "eV")                                                                                                     \
    X(FrontFace, "e")                                                                                                  \
    X(Frustum, "......")                                                                                               \
    X(GenLists, ".")                                                                                                   \
    X(GenTextures, ".p")                                                                                               \
    X(GetBooleanv, "ep")                                                                                               \
    X(GetClipPlane, "ep")                                                                                              \
    X(GetDoublev, "ep")                                                                                                \
    X(GetError, "")                                                                                                    \
    X(GetFloatv, "ep")                                                                                                 \
    X(GetIntegerv, "ep")                                                                                               \
    X(GetLightfv, "eep")                                                                                               \
    X(GetLightiv, "eep")                                                                                               \
    X(GetMapdv, "eep")                                                                                                 \
    X(GetMapfv, "eep")                                                                                                 \
    X(GetMapiv, "eep")                                                                                                 \
    X(GetMaterialfv, "eep")                                                                                            \
    X(GetMaterialiv, "eep")                                                                                            \
    X(GetPixelMapfv, "ep")                                                                                             \
    X(GetPixelMapuiv, "ep")                                                                                            \
    X(GetPixelMapusv, "ep")                                                                                            \
    X(GetPointerv, "ep")                                                                                               \
    X(GetPolygonStipple, "p")                                                                                          \
    X(GetString, "e")                                                                                                  \
    X(GetTexEnvfv, "eep")                                                                                              \
    X(GetTexEnviv, "eep")                                                                                              \
    X(GetTexGendv, "eep")                                                                                              \
    X(GetTexGenfv, "eep")                                                                                              \
    X(GetTexGeniv, "eep")                                                                                              \
    X(GetTexImage, "e.eep")                                                                                            \
    X(GetTexLevelParameterfv, "e.ep")                                                                                  \
    X(GetTexLevelParameteriv, "e.ep")                                                                                  \
    X(GetTexParameterfv, "eep")                                                                                        \
    X(GetTexParameteriv, "eep")                                                                                        \
    X(Hint, "ee")                                                                                                      \
    X(Indexd, ".")                                                                                                     \
    X(Indexdv, "1")                                                                                                    \
    X(Indexf, ".")                                                                                                     \
    X(Indexfv, "1")                                                                                                    \
    X(Indexi, ".")                                                                                                     \
    X(Indexiv, "1")                                                                                                    \
    X(IndexMask, ".")                                                                                                  \
    X(IndexPointer, "e.p")                                                                                             \
    X(Indexs, ".")                                                                                                     \
    X(Indexsv, "1")                                                                                                    \
    X(Indexub, ".")                                                                                                    \
    X(Indexubv, "1")                                                                                                   \
    X(InitNames, "")                                                                                                   \
    X(InterleavedArrays, "e.p")                                                                                        \
    X(IsEnabled, "e")                                                                                                  \
    X(IsList, ".")                                                                                                     \
    X(IsTexture, ".")                                                                                                  \
    X(Lightf, "ee.")                                                                                                   \
    X(Lightfv, "eeV")                                                                                                  \
    X(Lighti, "ee.")                                                                                                   \
    X(Lightiv, "eeV")                                                                                                  \
    X(LightModelf, "e.")                                                                                               \
    X(LightModelfv, "eV")                                                                                              \
    X(LightModeli, "e.")                                                                                               \
    X(LightModeliv, "eV")                                                                                              \
    X(LineStipple, "..")                                                                                               \
    X(LineWidth, ".")                                                                                                  \
    X(ListBase, ".")                                                                                                   \
    X(LoadIdentity, "")                                                                                                \
    X(LoadMatrixd, "M")                                                                                                \
    X(LoadMatrixf, "M")                                                                                                \
    X(LoadName, ".")                                                                                                   \
    X(LogicOp, "e")                                                                                                    \
    X(Map1d, "e....p")                                                                                                 \
    X(Map1f, "e....p")                                                                                                 \
    X(Map2d, "e........p")                                                                                             \
    X(Map2f, "e........p")                                                                                             \
    X(MapGrid1d, "...")                                                                                                \
    X(MapGrid1f, "...")                                                                                                \
    X(MapGrid2d, "......")                                                                                             \
    X(MapGrid2f, "......")                                                                                             \
    X(Materialf, "ee.")                                                                                                \
    X(Materialfv, "eeV")                                                                                               \
    X(Materiali, "ee.")                                                                                                \
    X(Materialiv, "eeV")                                                                                               \
    X(MatrixMode, "e")                                                                                                 \
    X(MultMatrixd, "M")                                                                                                \
    X(MultMatrixf, "M")                                                                                                \
    X(NewList, ".e")                                                                                                   \
    X(Normal3b, "...")                                                                                                 \
    X(Normal3bv, "3")                                                                                                  \
    X(Normal3d, "...")                                                                                                 \
    X(Normal3dv, "3")                                                                                                  \
    X(Normal3f, "...")                                                                                                 \
    X(Normal3fv, "3")                                                                                                  \
    X(Normal3i, "...")                                                                                                 \
    X(Normal3iv, "3")                                                                                                  \
    X(Normal3s, "...")                                                                                                 \
    X(Normal3sv, "3")                                                                                                  \
    X(NormalPointer, "e.p")                                                                                            \
    X(Ortho, "......")                                                                                                 \
    X(PassThrough, ".")                                                                                                \
    X(PixelMapfv, "e.p")                                                                                               \
    X(PixelMapuiv, "e.p")                                                                                              \
    X(PixelMapusv, "e.p")                                                                                              \
    X(PixelStoref, "e.")                                                                                               \
    X(PixelStorei, "e.")                                                                                               \
    X(PixelTransferf, "e.")                                                                                            \
    X(PixelTransferi, "e.")                                                                                            \
    X(PixelZoom, "..")                                                                                                 \
    X(PointSize, ".")                                                                                                  \
    X(PolygonMode, "ee")                                                                                               \
    X(PolygonOffset, "..")                                                                                             \
    X(PolygonStipple, "p")                                                                                             \
    X(PopAttrib, "")                                                                                                   \
    X(PopClientAttrib, "")                                                                                             \
    X(PopMatrix, "")                                                                                                   \
    X(PopName, "")                                                                                                     \
    X(PrioritizeTextures, ".nn")                                                                                       \
    X(PushAttrib, "m")                                                                                                 \
    X(PushClientAttrib, "m")                                                                                           \
    X(PushMatrix, "")                                                                                                  \
    X(PushName, ".")                                                                                                   \
    X(RasterPos2d, "..")                                                                                               \
    X(RasterPos2dv, "2")                                                                                               \
    X(RasterPos2f, "..")                                                                                               \
    X(RasterPos2fv, "2")                                                                                               \
    X(RasterPos2i, "..")                                                                                               \
    X(RasterPos2iv, "2")                                                                                               \
    X(RasterPos2s, "..")                                                                                               \
    X(RasterPos2sv, "2")                                                                                               \
    X(RasterPos3d, "...")                                                                                              \
    X(RasterPos3dv, "3")                                                                                               \
    X(RasterPos3f, "...")                                                                                              \
    X(RasterPos3fv, "3")                                                                                               \
    X(RasterPos3i, "...")                                                                                              \
    X(RasterPos3iv, "3")                                                                                               \
    X(RasterPos3s, "...")                                                                                              \
    X(RasterPos3sv, "3")                                                                                               \
    X(RasterPos4d, "....")                                                                                             \
    X(RasterPos4dv, "4")                                                                                               \
    X(RasterPos4f, "....")                                                                                             \
    X(RasterPos4fv, "4")                                                                                               \
    X(RasterPos4i, "....")                                                                                             \
    X(RasterPos4iv, "4")                                                                                               \
    X(RasterPos4s, "....")                                                                                             \
    X(RasterPos4sv, "4")                                                                                               \
    X(ReadBuffer, "e")                                                                                                 \
    X(ReadPixels, "....eep")                                                                                           \
    X(Rectd, "....")                                                                                                   \
    X(Rectdv, "22")                                                                                                    \
    X(Rectf, "....")                                                                                                   \
    X(Rectfv, "22")                                                                                                    \
    X(Recti, "....")                                                                                                   \
    X(Rectiv, "22")                                                                                                    \
    X(Rects, "....")                                                                                                   \
    X(Rectsv, "22")                                                                                                    \
    X(RenderMode, "e")                                                                                                 \
    X(Rotated, "....")                                                                                                 \
    X(Rotatef, "....")                                                                                                 \
    X(Scaled, "...")                                                                                                   \
    X(Scalef, "...")                                                                                                   \
    X(Scissor, "....")                                                                                                 \
    X(SelectBuffer, ".p")                                                                                              \
    X(ShadeModel, "e")                                                                                                 \
    X(StencilFunc, "e..")                                                                                              \
    X(StencilMask, ".")                                                                                                \
    X(StencilOp, "eee")                                                                                                \
    X(TexCoord1d, ".")                                                                                                 \
    X(TexCoord1dv, "1")                                                                                                \
    X(TexCoord1f, ".")                                                                                                 \
    X(TexCoord1fv, "1")                                                                                                \
    X(TexCoord1i, ".")                                                                                                 \
    X(TexCoord1iv, "1")                                                                                                \
    X(TexCoord1s, ".")                                                                                                 \
    X(TexCoord1sv, "1")                                                                                                \
    X(TexCoord2d, "..")                                                                                                \
    X(TexCoord2dv, "2")                                                                                                \
    X(TexCoord2f, "..")                                                                                                \
    X(TexCoord2fv, "2")                                                                                                \
    X(TexCoord2i, "..")                                                                                                \
    X(TexCoord2iv, "2")                                                                                                \
    X(TexCoord2s, "..")                                                                                                \
    X(TexCoord2sv, "2")                                                                                                \
    X(TexCoord3d, "...")                                                                                               \
    X(TexCoord3dv, "3")                                                                                                \
    X(TexCoord3f, "...")                                                                                               \
    X(TexCoord3fv, "3")                                                                                                \
    X(TexCoord3i, "...")                                                                                               \
    X(TexCoord3iv, "3")                                                                                                \
    X(TexCoord3s, "...")                                                                                               \
    X(TexCoord3sv, "3")                                                                                                \
    X(TexCoord4d, "....")                                                                                              \
    X(TexCoord4dv, "4")                                                                                                \
    X(TexCoord4f, "....")                                                                                              \
    X(TexCoord4fv, "4")                                                                                                \
    X(TexCoord4i, "....")                                                                                              \
    X(TexCoord4iv, "4")                                                                                                \
    X(TexCoord4s, "....")                                                                                              \
    X(TexCoord4sv, "4")                                                                                                \
    X(TexCoordPointer, ".e.p")                                                                                         \
    X(TexEnvf, "ee.")                                                                                                  \
    X(TexEnvfv, "eeV")                                                                                                 \
    X(TexEnvi, "eeE")                                                                                                  \
    X(TexEnviv, "eeV")                                                                                                 \
    X(TexGend, "ee.")                                                                                                  \
    X(TexGendv, "eeV")                                                                                                 \
    X(TexGenf, "ee.")                                                                                                  \
    X(TexGenfv, "eeV")                                                                                                 \
    X(TexGeni, "eeE")                                                                                                  \
    X(TexGeniv, "eeV")                                                                                                 \
    X(TexImage1D, "e.e..eep")                                                                                          \
    X(TexImage2D, "e.e...eep")                                                                                         \
    X(TexParameterf, "ee.")                                                                                            \
    X(TexParameterfv, "eeV")                                                                                           \
    X(TexParameteri, "eeE")                                                                                            \
    X(TexParameteriv, "eeV")                                                                                           \
    X(TexSubImage1D, "e...eep")                                                                                        \
    X(TexSubImage2D, "e.....eep")                                                                                      \
    X(Translated, "...")                                                                                               \
    X(Translatef, "...")                                                                                               \
    X(Vertex2d, "..")                                                                                                  \
    X(Vertex2dv, "2")                                                                                                  \
    X(Vertex2f, "..")                                                                                                  \
    X(Vertex2fv, "2")                                                                                                  \
    X(Vertex2i, "..")                                                                                                  \
    X(Vertex2iv, "2")                                                                                                  \
    X(Vertex2s, "..")                                                                                                  \
    X(Vertex2sv, "2")                                                                                                  \
    X(Vertex3d, "...")                                                                                                 \
    X(Vertex3dv, "3")                                                                                                  \
    X(Vertex3f, "...")                                                                                                 \
    X(Vertex3fv, "3")                                                                                                  \
    X(Vertex3i, "...")                                                                                                 \
    X(Vertex3iv, "3")                                                                                                  \
    X(Vertex3s, "...")                                                                                                 \
    X(Vertex3sv, "3")                                                                                                  \
    X(Vertex4d, "....")                                                                                                \
    X(Vertex4dv, "4")                                                                                                  \
    X(Vertex4f, "....")                                                                                                \
    X(Vertex4fv, "4")                                                                                                  \
    X(Vertex4i, "....")                                                                                                \
    X(Vertex4iv, "4")                                                                                                  \
    X(Vertex4s, "....")                                                                                                \
    X(Vertex4sv, "4")                                                                                                  \
    X(VertexPointer, ".e.p")                                                                                           \
    X(Viewport, "....")

// Extension entry points the graphics layer uses:
//   X(member, pointer type, parameter letters, feature, base name)
// The member keeps the extension's name; the loader asks for the base name
// plus the suffix of the extension that provides the feature ("ARB", "EXT"),
// or the bare base name when only the GL version provides it. Each pointer is
// filled only while its feature is present (GlCapabilities).
#define OV3D_GL_EXTENSION_ENTRY_POINTS(X)                                                                              \
    X(ActiveTextureARB, PFNGLACTIVETEXTUREARBPROC, "e", Multitexture, "glActiveTexture")                               \
    X(ClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC, "e", Multitexture, "glClientActiveTexture")             \
    X(MultiTexCoord2fARB, PFNGLMULTITEXCOORD2FARBPROC, "e..", Multitexture, "glMultiTexCoord2f")                       \
    X(MultiTexCoord2fvARB, PFNGLMULTITEXCOORD2FVARBPROC, "e2", Multitexture, "glMultiTexCoord2fv")                     \
    X(CompressedTexImage2DARB, PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, "e.e....p", TextureCompression,                       \
        "glCompressedTexImage2D")                                                                                      \
    X(ColorTableEXT, PFNGLCOLORTABLEEXTPROC, "ee.eep", PalettedTexture, "glColorTable")                                \
    X(BlendEquationEXT, PFNGLBLENDEQUATIONEXTPROC, "e", BlendEquation, "glBlendEquation")                              \
    X(PointParameterfARB, PFNGLPOINTPARAMETERFARBPROC, "e.", PointParameters, "glPointParameterf")                     \
    X(PointParameterfvARB, PFNGLPOINTPARAMETERFVARBPROC, "eV", PointParameters, "glPointParameterfv")

// GLX swap-interval entry points: X(member, pointer type, parameter letters,
// symbol). Only the one chosen from the GLX extension string is filled.
#define OV3D_GLX_ENTRY_POINTS(X)                                                                                       \
    X(SwapIntervalEXT, GlxSwapIntervalEXTProc, "p..", "glXSwapIntervalEXT")                                            \
    X(SwapIntervalMESA, GlxSwapIntervalMESAProc, ".", "glXSwapIntervalMESA")                                           \
    X(SwapIntervalSGI, GlxSwapIntervalSGIProc, ".", "glXSwapIntervalSGI")
