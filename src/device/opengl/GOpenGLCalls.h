#pragma once

// The table through which the OpenGL back end calls every WGL, OpenGL 1.1, GLU and extension entry point,
// with the capability flags and limits the detection fills. Nothing links GL: the core and GLU slots are
// resolved by name from the libraries, extension slots through wglGetProcAddress once a context is
// current. A slot that did not resolve stays null; the flags say which extensions may be used.

#include <cstdint>
#include <functional>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

// The WGL handle types, shaped as Win32 declares them.
struct HDC__;
using HDC = HDC__*;
struct HGLRC__;
using HGLRC = HGLRC__*;
struct HPBUFFERARB__;
using HPBUFFERARB = HPBUFFERARB__*;

// Any entry point before it is converted to its own type.
using GlProc = void (*)();
// Resolves one entry-point name; null when the name is missing.
using GlResolver = std::function<GlProc(const char* name)>;

// WGL entry points (BOOL is int, UINT and DWORD are 32-bit unsigned, HANDLE is void*).
using WglCopyContextFn = int (*)(HGLRC source, HGLRC destination, uint32_t mask);
using WglCreateContextFn = HGLRC (*)(HDC dc);
using WglCreateLayerContextFn = HGLRC (*)(HDC dc, int layer);
using WglDeleteContextFn = int (*)(HGLRC context);
using WglGetCurrentContextFn = HGLRC (*)();
using WglGetCurrentDCFn = HDC (*)();
using WglGetProcAddressFn = GlProc (*)(const char* name);
using WglMakeCurrentFn = int (*)(HDC dc, HGLRC context);
using WglShareListsFn = int (*)(HGLRC first, HGLRC second);
using WglUseFontBitmapsAFn = int (*)(HDC dc, uint32_t first, uint32_t count, uint32_t listBase);
using WglUseFontBitmapsWFn = int (*)(HDC dc, uint32_t first, uint32_t count, uint32_t listBase);
using WglAllocateMemoryNVFn = void* (*)(GLsizei size, GLfloat readFrequency, GLfloat writeFrequency, GLfloat priority);
using WglFreeMemoryNVFn = void (*)(void* pointer);
using WglCreateBufferRegionARBFn = void* (*)(HDC dc, int layer, uint32_t type);
using WglDeleteBufferRegionARBFn = void (*)(void* region);
using WglSaveBufferRegionARBFn = int (*)(void* region, int x, int y, int width, int height);
using WglRestoreBufferRegionARBFn = int (*)(void* region, int x, int y, int width, int height, int sourceX,
                                            int sourceY);
using WglGetExtensionsStringARBFn = const char* (*)(HDC dc);
using WglCreatePbufferARBFn = HPBUFFERARB (*)(HDC dc, int pixelFormat, int width, int height, const int* attributes);
using WglGetPbufferDCARBFn = HDC (*)(HPBUFFERARB pbuffer);
using WglReleasePbufferDCARBFn = int (*)(HPBUFFERARB pbuffer, HDC dc);
using WglDestroyPbufferARBFn = int (*)(HPBUFFERARB pbuffer);
using WglQueryPbufferARBFn = int (*)(HPBUFFERARB pbuffer, int attribute, int* value);
using WglGetPixelFormatAttribivARBFn = int (*)(HDC dc, int pixelFormat, int layer, uint32_t count,
                                               const int* attributes, int* values);
using WglGetPixelFormatAttribfvARBFn = int (*)(HDC dc, int pixelFormat, int layer, uint32_t count,
                                               const int* attributes, GLfloat* values);
using WglChoosePixelFormatARBFn = int (*)(HDC dc, const int* intAttributes, const GLfloat* floatAttributes,
                                          uint32_t maxFormats, int* formats, uint32_t* formatCount);
using WglCreateContextAttribsARBFn = HGLRC (*)(HDC dc, HGLRC share, const int* attributes);
using WglBindTexImageARBFn = int (*)(HPBUFFERARB pbuffer, int buffer);
using WglReleaseTexImageARBFn = int (*)(HPBUFFERARB pbuffer, int buffer);
using WglSetPbufferAttribARBFn = int (*)(HPBUFFERARB pbuffer, const int* attributes);
using WglGetExtensionsStringEXTFn = const char* (*)();
using WglSwapIntervalEXTFn = int (*)(int interval);
using WglGetSwapIntervalEXTFn = int (*)();
using WglMakeContextCurrentARBFn = int (*)(HDC drawDc, HDC readDc, HGLRC context);
using WglGetCurrentReadDCARBFn = HDC (*)();
using GlAddSwapHintRectWinFn = void (*)(GLint x, GLint y, GLsizei width, GLsizei height);

// The slot lists, each entry X(type, name): the core table (the WGL functions, then OpenGL 1.1 in byte
// order of the names), the GLU table, then one list per extension with entry points, in loading order.
// The version lists hold only what each version adds to the one before.
#define TELVORA_GL_CORE_ENTRIES(X) \
    X(WglCopyContextFn, wglCopyContext) \
    X(WglCreateContextFn, wglCreateContext) \
    X(WglCreateLayerContextFn, wglCreateLayerContext) \
    X(WglDeleteContextFn, wglDeleteContext) \
    X(WglGetCurrentContextFn, wglGetCurrentContext) \
    X(WglGetCurrentDCFn, wglGetCurrentDC) \
    X(WglGetProcAddressFn, wglGetProcAddress) \
    X(WglMakeCurrentFn, wglMakeCurrent) \
    X(WglShareListsFn, wglShareLists) \
    X(WglUseFontBitmapsAFn, wglUseFontBitmapsA) \
    X(WglUseFontBitmapsWFn, wglUseFontBitmapsW) \
    X(decltype(&::glAccum), glAccum) \
    X(decltype(&::glAlphaFunc), glAlphaFunc) \
    X(decltype(&::glAreTexturesResident), glAreTexturesResident) \
    X(decltype(&::glArrayElement), glArrayElement) \
    X(decltype(&::glBegin), glBegin) \
    X(decltype(&::glBindTexture), glBindTexture) \
    X(decltype(&::glBitmap), glBitmap) \
    X(decltype(&::glBlendFunc), glBlendFunc) \
    X(decltype(&::glCallList), glCallList) \
    X(decltype(&::glCallLists), glCallLists) \
    X(decltype(&::glClear), glClear) \
    X(decltype(&::glClearAccum), glClearAccum) \
    X(decltype(&::glClearColor), glClearColor) \
    X(decltype(&::glClearDepth), glClearDepth) \
    X(decltype(&::glClearIndex), glClearIndex) \
    X(decltype(&::glClearStencil), glClearStencil) \
    X(decltype(&::glClipPlane), glClipPlane) \
    X(decltype(&::glColor3f), glColor3f) \
    X(decltype(&::glColor3fv), glColor3fv) \
    X(decltype(&::glColor4f), glColor4f) \
    X(decltype(&::glColor4fv), glColor4fv) \
    X(decltype(&::glColorMask), glColorMask) \
    X(decltype(&::glColorMaterial), glColorMaterial) \
    X(decltype(&::glColorPointer), glColorPointer) \
    X(decltype(&::glCopyPixels), glCopyPixels) \
    X(decltype(&::glCopyTexImage1D), glCopyTexImage1D) \
    X(decltype(&::glCopyTexImage2D), glCopyTexImage2D) \
    X(decltype(&::glCopyTexSubImage1D), glCopyTexSubImage1D) \
    X(decltype(&::glCopyTexSubImage2D), glCopyTexSubImage2D) \
    X(decltype(&::glCullFace), glCullFace) \
    X(decltype(&::glDeleteLists), glDeleteLists) \
    X(decltype(&::glDeleteTextures), glDeleteTextures) \
    X(decltype(&::glDepthFunc), glDepthFunc) \
    X(decltype(&::glDepthMask), glDepthMask) \
    X(decltype(&::glDepthRange), glDepthRange) \
    X(decltype(&::glDisable), glDisable) \
    X(decltype(&::glDisableClientState), glDisableClientState) \
    X(decltype(&::glDrawArrays), glDrawArrays) \
    X(decltype(&::glDrawBuffer), glDrawBuffer) \
    X(decltype(&::glDrawElements), glDrawElements) \
    X(decltype(&::glDrawPixels), glDrawPixels) \
    X(decltype(&::glEdgeFlag), glEdgeFlag) \
    X(decltype(&::glEdgeFlagPointer), glEdgeFlagPointer) \
    X(decltype(&::glEdgeFlagv), glEdgeFlagv) \
    X(decltype(&::glEnable), glEnable) \
    X(decltype(&::glEnableClientState), glEnableClientState) \
    X(decltype(&::glEnd), glEnd) \
    X(decltype(&::glEndList), glEndList) \
    X(decltype(&::glEvalCoord1d), glEvalCoord1d) \
    X(decltype(&::glEvalCoord1dv), glEvalCoord1dv) \
    X(decltype(&::glEvalCoord1f), glEvalCoord1f) \
    X(decltype(&::glEvalCoord1fv), glEvalCoord1fv) \
    X(decltype(&::glEvalCoord2d), glEvalCoord2d) \
    X(decltype(&::glEvalCoord2dv), glEvalCoord2dv) \
    X(decltype(&::glEvalCoord2f), glEvalCoord2f) \
    X(decltype(&::glEvalCoord2fv), glEvalCoord2fv) \
    X(decltype(&::glEvalMesh1), glEvalMesh1) \
    X(decltype(&::glEvalMesh2), glEvalMesh2) \
    X(decltype(&::glEvalPoint1), glEvalPoint1) \
    X(decltype(&::glEvalPoint2), glEvalPoint2) \
    X(decltype(&::glFeedbackBuffer), glFeedbackBuffer) \
    X(decltype(&::glFinish), glFinish) \
    X(decltype(&::glFlush), glFlush) \
    X(decltype(&::glFogf), glFogf) \
    X(decltype(&::glFogfv), glFogfv) \
    X(decltype(&::glFogi), glFogi) \
    X(decltype(&::glFogiv), glFogiv) \
    X(decltype(&::glFrontFace), glFrontFace) \
    X(decltype(&::glFrustum), glFrustum) \
    X(decltype(&::glGenLists), glGenLists) \
    X(decltype(&::glGenTextures), glGenTextures) \
    X(decltype(&::glGetBooleanv), glGetBooleanv) \
    X(decltype(&::glGetClipPlane), glGetClipPlane) \
    X(decltype(&::glGetDoublev), glGetDoublev) \
    X(decltype(&::glGetError), glGetError) \
    X(decltype(&::glGetFloatv), glGetFloatv) \
    X(decltype(&::glGetIntegerv), glGetIntegerv) \
    X(decltype(&::glGetLightfv), glGetLightfv) \
    X(decltype(&::glGetLightiv), glGetLightiv) \
    X(decltype(&::glGetMapdv), glGetMapdv) \
    X(decltype(&::glGetMapfv), glGetMapfv) \
    X(decltype(&::glGetMapiv), glGetMapiv) \
    X(decltype(&::glGetMaterialfv), glGetMaterialfv) \
    X(decltype(&::glGetMaterialiv), glGetMaterialiv) \
    X(decltype(&::glGetPixelMapfv), glGetPixelMapfv) \
    X(decltype(&::glGetPixelMapuiv), glGetPixelMapuiv) \
    X(decltype(&::glGetPixelMapusv), glGetPixelMapusv) \
    X(decltype(&::glGetPointerv), glGetPointerv) \
    X(decltype(&::glGetPolygonStipple), glGetPolygonStipple) \
    X(decltype(&::glGetString), glGetString) \
    X(decltype(&::glGetTexEnvfv), glGetTexEnvfv) \
    X(decltype(&::glGetTexEnviv), glGetTexEnviv) \
    X(decltype(&::glGetTexGendv), glGetTexGendv) \
    X(decltype(&::glGetTexGenfv), glGetTexGenfv) \
    X(decltype(&::glGetTexGeniv), glGetTexGeniv) \
    X(decltype(&::glGetTexImage), glGetTexImage) \
    X(decltype(&::glGetTexLevelParameterfv), glGetTexLevelParameterfv) \
    X(decltype(&::glGetTexLevelParameteriv), glGetTexLevelParameteriv) \
    X(decltype(&::glGetTexParameterfv), glGetTexParameterfv) \
    X(decltype(&::glGetTexParameteriv), glGetTexParameteriv) \
    X(decltype(&::glHint), glHint) \
    X(decltype(&::glIndexMask), glIndexMask) \
    X(decltype(&::glIndexPointer), glIndexPointer) \
    X(decltype(&::glIndexd), glIndexd) \
    X(decltype(&::glIndexdv), glIndexdv) \
    X(decltype(&::glIndexf), glIndexf) \
    X(decltype(&::glIndexfv), glIndexfv) \
    X(decltype(&::glIndexi), glIndexi) \
    X(decltype(&::glIndexiv), glIndexiv) \
    X(decltype(&::glIndexs), glIndexs) \
    X(decltype(&::glIndexsv), glIndexsv) \
    X(decltype(&::glIndexub), glIndexub) \
    X(decltype(&::glIndexubv), glIndexubv) \
    X(decltype(&::glInitNames), glInitNames) \
    X(decltype(&::glInterleavedArrays), glInterleavedArrays) \
    X(decltype(&::glIsEnabled), glIsEnabled) \
    X(decltype(&::glIsList), glIsList) \
    X(decltype(&::glIsTexture), glIsTexture) \
    X(decltype(&::glLightModelf), glLightModelf) \
    X(decltype(&::glLightModelfv), glLightModelfv) \
    X(decltype(&::glLightModeli), glLightModeli) \
    X(decltype(&::glLightModeliv), glLightModeliv) \
    X(decltype(&::glLightf), glLightf) \
    X(decltype(&::glLightfv), glLightfv) \
    X(decltype(&::glLighti), glLighti) \
    X(decltype(&::glLightiv), glLightiv) \
    X(decltype(&::glLineStipple), glLineStipple) \
    X(decltype(&::glLineWidth), glLineWidth) \
    X(decltype(&::glListBase), glListBase) \
    X(decltype(&::glLoadIdentity), glLoadIdentity) \
    X(decltype(&::glLoadMatrixd), glLoadMatrixd) \
    X(decltype(&::glLoadMatrixf), glLoadMatrixf) \
    X(decltype(&::glLoadName), glLoadName) \
    X(decltype(&::glLogicOp), glLogicOp) \
    X(decltype(&::glMap1d), glMap1d) \
    X(decltype(&::glMap1f), glMap1f) \
    X(decltype(&::glMap2d), glMap2d) \
    X(decltype(&::glMap2f), glMap2f) \
    X(decltype(&::glMapGrid1d), glMapGrid1d) \
    X(decltype(&::glMapGrid1f), glMapGrid1f) \
    X(decltype(&::glMapGrid2d), glMapGrid2d) \
    X(decltype(&::glMapGrid2f), glMapGrid2f) \
    X(decltype(&::glMaterialf), glMaterialf) \
    X(decltype(&::glMaterialfv), glMaterialfv) \
    X(decltype(&::glMateriali), glMateriali) \
    X(decltype(&::glMaterialiv), glMaterialiv) \
    X(decltype(&::glMatrixMode), glMatrixMode) \
    X(decltype(&::glMultMatrixd), glMultMatrixd) \
    X(decltype(&::glMultMatrixf), glMultMatrixf) \
    X(decltype(&::glNewList), glNewList) \
    X(decltype(&::glNormal3f), glNormal3f) \
    X(decltype(&::glNormal3fv), glNormal3fv) \
    X(decltype(&::glNormalPointer), glNormalPointer) \
    X(decltype(&::glOrtho), glOrtho) \
    X(decltype(&::glPassThrough), glPassThrough) \
    X(decltype(&::glPixelMapfv), glPixelMapfv) \
    X(decltype(&::glPixelMapuiv), glPixelMapuiv) \
    X(decltype(&::glPixelMapusv), glPixelMapusv) \
    X(decltype(&::glPixelStoref), glPixelStoref) \
    X(decltype(&::glPixelStorei), glPixelStorei) \
    X(decltype(&::glPixelTransferf), glPixelTransferf) \
    X(decltype(&::glPixelTransferi), glPixelTransferi) \
    X(decltype(&::glPixelZoom), glPixelZoom) \
    X(decltype(&::glPointSize), glPointSize) \
    X(decltype(&::glPolygonMode), glPolygonMode) \
    X(decltype(&::glPolygonOffset), glPolygonOffset) \
    X(decltype(&::glPolygonStipple), glPolygonStipple) \
    X(decltype(&::glPopAttrib), glPopAttrib) \
    X(decltype(&::glPopClientAttrib), glPopClientAttrib) \
    X(decltype(&::glPopMatrix), glPopMatrix) \
    X(decltype(&::glPopName), glPopName) \
    X(decltype(&::glPrioritizeTextures), glPrioritizeTextures) \
    X(decltype(&::glPushAttrib), glPushAttrib) \
    X(decltype(&::glPushClientAttrib), glPushClientAttrib) \
    X(decltype(&::glPushMatrix), glPushMatrix) \
    X(decltype(&::glPushName), glPushName) \
    X(decltype(&::glRasterPos2d), glRasterPos2d) \
    X(decltype(&::glRasterPos2dv), glRasterPos2dv) \
    X(decltype(&::glRasterPos2f), glRasterPos2f) \
    X(decltype(&::glRasterPos2fv), glRasterPos2fv) \
    X(decltype(&::glRasterPos2i), glRasterPos2i) \
    X(decltype(&::glRasterPos2iv), glRasterPos2iv) \
    X(decltype(&::glRasterPos2s), glRasterPos2s) \
    X(decltype(&::glRasterPos2sv), glRasterPos2sv) \
    X(decltype(&::glRasterPos3d), glRasterPos3d) \
    X(decltype(&::glRasterPos3dv), glRasterPos3dv) \
    X(decltype(&::glRasterPos3f), glRasterPos3f) \
    X(decltype(&::glRasterPos3fv), glRasterPos3fv) \
    X(decltype(&::glRasterPos3i), glRasterPos3i) \
    X(decltype(&::glRasterPos3iv), glRasterPos3iv) \
    X(decltype(&::glRasterPos3s), glRasterPos3s) \
    X(decltype(&::glRasterPos3sv), glRasterPos3sv) \
    X(decltype(&::glRasterPos4d), glRasterPos4d) \
    X(decltype(&::glRasterPos4dv), glRasterPos4dv) \
    X(decltype(&::glRasterPos4f), glRasterPos4f) \
    X(decltype(&::glRasterPos4fv), glRasterPos4fv) \
    X(decltype(&::glRasterPos4i), glRasterPos4i) \
    X(decltype(&::glRasterPos4iv), glRasterPos4iv) \
    X(decltype(&::glRasterPos4s), glRasterPos4s) \
    X(decltype(&::glRasterPos4sv), glRasterPos4sv) \
    X(decltype(&::glReadBuffer), glReadBuffer) \
    X(decltype(&::glReadPixels), glReadPixels) \
    X(decltype(&::glRectd), glRectd) \
    X(decltype(&::glRectdv), glRectdv) \
    X(decltype(&::glRectf), glRectf) \
    X(decltype(&::glRectfv), glRectfv) \
    X(decltype(&::glRecti), glRecti) \
    X(decltype(&::glRectiv), glRectiv) \
    X(decltype(&::glRects), glRects) \
    X(decltype(&::glRectsv), glRectsv) \
    X(decltype(&::glRenderMode), glRenderMode) \
    X(decltype(&::glRotated), glRotated) \
    X(decltype(&::glRotatef), glRotatef) \
    X(decltype(&::glScaled), glScaled) \
    X(decltype(&::glScalef), glScalef) \
    X(decltype(&::glScissor), glScissor) \
    X(decltype(&::glSelectBuffer), glSelectBuffer) \
    X(decltype(&::glShadeModel), glShadeModel) \
    X(decltype(&::glStencilFunc), glStencilFunc) \
    X(decltype(&::glStencilMask), glStencilMask) \
    X(decltype(&::glStencilOp), glStencilOp) \
    X(decltype(&::glTexCoord1d), glTexCoord1d) \
    X(decltype(&::glTexCoord1dv), glTexCoord1dv) \
    X(decltype(&::glTexCoord1f), glTexCoord1f) \
    X(decltype(&::glTexCoord1fv), glTexCoord1fv) \
    X(decltype(&::glTexCoord1i), glTexCoord1i) \
    X(decltype(&::glTexCoord1iv), glTexCoord1iv) \
    X(decltype(&::glTexCoord1s), glTexCoord1s) \
    X(decltype(&::glTexCoord1sv), glTexCoord1sv) \
    X(decltype(&::glTexCoord2d), glTexCoord2d) \
    X(decltype(&::glTexCoord2dv), glTexCoord2dv) \
    X(decltype(&::glTexCoord2f), glTexCoord2f) \
    X(decltype(&::glTexCoord2fv), glTexCoord2fv) \
    X(decltype(&::glTexCoord2i), glTexCoord2i) \
    X(decltype(&::glTexCoord2iv), glTexCoord2iv) \
    X(decltype(&::glTexCoord2s), glTexCoord2s) \
    X(decltype(&::glTexCoord2sv), glTexCoord2sv) \
    X(decltype(&::glTexCoord3d), glTexCoord3d) \
    X(decltype(&::glTexCoord3dv), glTexCoord3dv) \
    X(decltype(&::glTexCoord3f), glTexCoord3f) \
    X(decltype(&::glTexCoord3fv), glTexCoord3fv) \
    X(decltype(&::glTexCoord3i), glTexCoord3i) \
    X(decltype(&::glTexCoord3iv), glTexCoord3iv) \
    X(decltype(&::glTexCoord3s), glTexCoord3s) \
    X(decltype(&::glTexCoord3sv), glTexCoord3sv) \
    X(decltype(&::glTexCoord4d), glTexCoord4d) \
    X(decltype(&::glTexCoord4dv), glTexCoord4dv) \
    X(decltype(&::glTexCoord4f), glTexCoord4f) \
    X(decltype(&::glTexCoord4fv), glTexCoord4fv) \
    X(decltype(&::glTexCoord4i), glTexCoord4i) \
    X(decltype(&::glTexCoord4iv), glTexCoord4iv) \
    X(decltype(&::glTexCoord4s), glTexCoord4s) \
    X(decltype(&::glTexCoord4sv), glTexCoord4sv) \
    X(decltype(&::glTexCoordPointer), glTexCoordPointer) \
    X(decltype(&::glTexEnvf), glTexEnvf) \
    X(decltype(&::glTexEnvfv), glTexEnvfv) \
    X(decltype(&::glTexEnvi), glTexEnvi) \
    X(decltype(&::glTexEnviv), glTexEnviv) \
    X(decltype(&::glTexGend), glTexGend) \
    X(decltype(&::glTexGendv), glTexGendv) \
    X(decltype(&::glTexGenf), glTexGenf) \
    X(decltype(&::glTexGenfv), glTexGenfv) \
    X(decltype(&::glTexGeni), glTexGeni) \
    X(decltype(&::glTexGeniv), glTexGeniv) \
    X(decltype(&::glTexImage1D), glTexImage1D) \
    X(decltype(&::glTexImage2D), glTexImage2D) \
    X(decltype(&::glTexParameterf), glTexParameterf) \
    X(decltype(&::glTexParameterfv), glTexParameterfv) \
    X(decltype(&::glTexParameteri), glTexParameteri) \
    X(decltype(&::glTexParameteriv), glTexParameteriv) \
    X(decltype(&::glTexSubImage1D), glTexSubImage1D) \
    X(decltype(&::glTexSubImage2D), glTexSubImage2D) \
    X(decltype(&::glTranslated), glTranslated) \
    X(decltype(&::glTranslatef), glTranslatef) \
    X(decltype(&::glVertex2d), glVertex2d) \
    X(decltype(&::glVertex2dv), glVertex2dv) \
    X(decltype(&::glVertex2f), glVertex2f) \
    X(decltype(&::glVertex2fv), glVertex2fv) \
    X(decltype(&::glVertex2i), glVertex2i) \
    X(decltype(&::glVertex2iv), glVertex2iv) \
    X(decltype(&::glVertex2s), glVertex2s) \
    X(decltype(&::glVertex2sv), glVertex2sv) \
    X(decltype(&::glVertex3d), glVertex3d) \
    X(decltype(&::glVertex3dv), glVertex3dv) \
    X(decltype(&::glVertex3f), glVertex3f) \
    X(decltype(&::glVertex3fv), glVertex3fv) \
    X(decltype(&::glVertex3i), glVertex3i) \
    X(decltype(&::glVertex3iv), glVertex3iv) \
    X(decltype(&::glVertex3s), glVertex3s) \
    X(decltype(&::glVertex3sv), glVertex3sv) \
    X(decltype(&::glVertex4d), glVertex4d) \
    X(decltype(&::glVertex4dv), glVertex4dv) \
    X(decltype(&::glVertex4f), glVertex4f) \
    X(decltype(&::glVertex4fv), glVertex4fv) \
    X(decltype(&::glVertex4i), glVertex4i) \
    X(decltype(&::glVertex4iv), glVertex4iv) \
    X(decltype(&::glVertex4s), glVertex4s) \
    X(decltype(&::glVertex4sv), glVertex4sv) \
    X(decltype(&::glVertexPointer), glVertexPointer) \
    X(decltype(&::glViewport), glViewport)

#define TELVORA_GLU_ENTRIES(X) \
    X(decltype(&::gluErrorString), gluErrorString) \
    X(decltype(&::gluNewTess), gluNewTess) \
    X(decltype(&::gluDeleteTess), gluDeleteTess) \
    X(decltype(&::gluTessCallback), gluTessCallback) \
    X(decltype(&::gluTessBeginContour), gluTessBeginContour) \
    X(decltype(&::gluTessVertex), gluTessVertex) \
    X(decltype(&::gluTessEndContour), gluTessEndContour) \
    X(decltype(&::gluTessNormal), gluTessNormal) \
    X(decltype(&::gluScaleImage), gluScaleImage) \
    X(decltype(&::gluBuild2DMipmaps), gluBuild2DMipmaps) \
    X(decltype(&::gluTessBeginPolygon), gluTessBeginPolygon) \
    X(decltype(&::gluTessEndPolygon), gluTessEndPolygon)

#define TELVORA_GL_GROUP_VERSION12(X) \
    X(decltype(&::glBlendColor), glBlendColor) \
    X(decltype(&::glBlendEquation), glBlendEquation) \
    X(decltype(&::glDrawRangeElements), glDrawRangeElements) \
    X(decltype(&::glTexImage3D), glTexImage3D) \
    X(decltype(&::glTexSubImage3D), glTexSubImage3D) \
    X(decltype(&::glCopyTexSubImage3D), glCopyTexSubImage3D) \
    X(decltype(&::glMultiTexCoord1d), glMultiTexCoord1d) \
    X(decltype(&::glMultiTexCoord1dv), glMultiTexCoord1dv) \
    X(decltype(&::glMultiTexCoord1f), glMultiTexCoord1f) \
    X(decltype(&::glMultiTexCoord1fv), glMultiTexCoord1fv) \
    X(decltype(&::glMultiTexCoord1i), glMultiTexCoord1i) \
    X(decltype(&::glMultiTexCoord1iv), glMultiTexCoord1iv) \
    X(decltype(&::glMultiTexCoord1s), glMultiTexCoord1s) \
    X(decltype(&::glMultiTexCoord1sv), glMultiTexCoord1sv) \
    X(decltype(&::glMultiTexCoord2d), glMultiTexCoord2d) \
    X(decltype(&::glMultiTexCoord2dv), glMultiTexCoord2dv) \
    X(decltype(&::glMultiTexCoord2f), glMultiTexCoord2f) \
    X(decltype(&::glMultiTexCoord2fv), glMultiTexCoord2fv) \
    X(decltype(&::glMultiTexCoord2i), glMultiTexCoord2i) \
    X(decltype(&::glMultiTexCoord2iv), glMultiTexCoord2iv) \
    X(decltype(&::glMultiTexCoord2s), glMultiTexCoord2s) \
    X(decltype(&::glMultiTexCoord2sv), glMultiTexCoord2sv) \
    X(decltype(&::glMultiTexCoord3d), glMultiTexCoord3d) \
    X(decltype(&::glMultiTexCoord3dv), glMultiTexCoord3dv) \
    X(decltype(&::glMultiTexCoord3f), glMultiTexCoord3f) \
    X(decltype(&::glMultiTexCoord3fv), glMultiTexCoord3fv) \
    X(decltype(&::glMultiTexCoord3i), glMultiTexCoord3i) \
    X(decltype(&::glMultiTexCoord3iv), glMultiTexCoord3iv) \
    X(decltype(&::glMultiTexCoord3s), glMultiTexCoord3s) \
    X(decltype(&::glMultiTexCoord3sv), glMultiTexCoord3sv) \
    X(decltype(&::glMultiTexCoord4d), glMultiTexCoord4d) \
    X(decltype(&::glMultiTexCoord4dv), glMultiTexCoord4dv) \
    X(decltype(&::glMultiTexCoord4f), glMultiTexCoord4f) \
    X(decltype(&::glMultiTexCoord4fv), glMultiTexCoord4fv) \
    X(decltype(&::glMultiTexCoord4i), glMultiTexCoord4i) \
    X(decltype(&::glMultiTexCoord4iv), glMultiTexCoord4iv) \
    X(decltype(&::glMultiTexCoord4s), glMultiTexCoord4s) \
    X(decltype(&::glMultiTexCoord4sv), glMultiTexCoord4sv) \
    X(decltype(&::glActiveTexture), glActiveTexture) \
    X(decltype(&::glClientActiveTexture), glClientActiveTexture)

#define TELVORA_GL_GROUP_VERSION13(X) \
    X(decltype(&::glCompressedTexImage3D), glCompressedTexImage3D) \
    X(decltype(&::glCompressedTexImage2D), glCompressedTexImage2D) \
    X(decltype(&::glCompressedTexImage1D), glCompressedTexImage1D) \
    X(decltype(&::glCompressedTexSubImage3D), glCompressedTexSubImage3D) \
    X(decltype(&::glCompressedTexSubImage2D), glCompressedTexSubImage2D) \
    X(decltype(&::glCompressedTexSubImage1D), glCompressedTexSubImage1D) \
    X(decltype(&::glGetCompressedTexImage), glGetCompressedTexImage) \
    X(decltype(&::glSampleCoverage), glSampleCoverage) \
    X(decltype(&::glLoadTransposeMatrixf), glLoadTransposeMatrixf) \
    X(decltype(&::glLoadTransposeMatrixd), glLoadTransposeMatrixd) \
    X(decltype(&::glMultTransposeMatrixf), glMultTransposeMatrixf) \
    X(decltype(&::glMultTransposeMatrixd), glMultTransposeMatrixd)

#define TELVORA_GL_GROUP_VERSION14(X) \
    X(PFNGLMULTIDRAWARRAYSPROC, glMultiDrawArrays) \
    X(PFNGLMULTIDRAWELEMENTSPROC, glMultiDrawElements) \
    X(PFNGLPOINTPARAMETERFPROC, glPointParameterf) \
    X(PFNGLPOINTPARAMETERFVPROC, glPointParameterfv) \
    X(PFNGLSECONDARYCOLOR3BPROC, glSecondaryColor3b) \
    X(PFNGLSECONDARYCOLOR3BVPROC, glSecondaryColor3bv) \
    X(PFNGLSECONDARYCOLOR3DPROC, glSecondaryColor3d) \
    X(PFNGLSECONDARYCOLOR3DVPROC, glSecondaryColor3dv) \
    X(PFNGLSECONDARYCOLOR3FPROC, glSecondaryColor3f) \
    X(PFNGLSECONDARYCOLOR3FVPROC, glSecondaryColor3fv) \
    X(PFNGLSECONDARYCOLOR3IPROC, glSecondaryColor3i) \
    X(PFNGLSECONDARYCOLOR3IVPROC, glSecondaryColor3iv) \
    X(PFNGLSECONDARYCOLOR3SPROC, glSecondaryColor3s) \
    X(PFNGLSECONDARYCOLOR3SVPROC, glSecondaryColor3sv) \
    X(PFNGLSECONDARYCOLOR3UBPROC, glSecondaryColor3ub) \
    X(PFNGLSECONDARYCOLOR3UBVPROC, glSecondaryColor3ubv) \
    X(PFNGLSECONDARYCOLOR3UIPROC, glSecondaryColor3ui) \
    X(PFNGLSECONDARYCOLOR3UIVPROC, glSecondaryColor3uiv) \
    X(PFNGLSECONDARYCOLOR3USPROC, glSecondaryColor3us) \
    X(PFNGLSECONDARYCOLOR3USVPROC, glSecondaryColor3usv) \
    X(PFNGLSECONDARYCOLORPOINTERPROC, glSecondaryColorPointer) \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate) \
    X(PFNGLWINDOWPOS2DPROC, glWindowPos2d) \
    X(PFNGLWINDOWPOS2FPROC, glWindowPos2f) \
    X(PFNGLWINDOWPOS2IPROC, glWindowPos2i) \
    X(PFNGLWINDOWPOS2SPROC, glWindowPos2s) \
    X(PFNGLWINDOWPOS2DVPROC, glWindowPos2dv) \
    X(PFNGLWINDOWPOS2FVPROC, glWindowPos2fv) \
    X(PFNGLWINDOWPOS2IVPROC, glWindowPos2iv) \
    X(PFNGLWINDOWPOS2SVPROC, glWindowPos2sv) \
    X(PFNGLWINDOWPOS3DPROC, glWindowPos3d) \
    X(PFNGLWINDOWPOS3FPROC, glWindowPos3f) \
    X(PFNGLWINDOWPOS3IPROC, glWindowPos3i) \
    X(PFNGLWINDOWPOS3SPROC, glWindowPos3s) \
    X(PFNGLWINDOWPOS3DVPROC, glWindowPos3dv) \
    X(PFNGLWINDOWPOS3FVPROC, glWindowPos3fv) \
    X(PFNGLWINDOWPOS3IVPROC, glWindowPos3iv) \
    X(PFNGLWINDOWPOS3SVPROC, glWindowPos3sv)

#define TELVORA_GL_GROUP_VERSION15(X) \
    X(PFNGLGENQUERIESPROC, glGenQueries) \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries) \
    X(PFNGLISQUERYPROC, glIsQuery) \
    X(PFNGLBEGINQUERYPROC, glBeginQuery) \
    X(PFNGLENDQUERYPROC, glEndQuery) \
    X(PFNGLGETQUERYIVPROC, glGetQueryiv) \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv) \
    X(PFNGLGETQUERYOBJECTUIVPROC, glGetQueryObjectuiv) \
    X(PFNGLBINDBUFFERPROC, glBindBuffer) \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers) \
    X(PFNGLGENBUFFERSPROC, glGenBuffers) \
    X(PFNGLISBUFFERPROC, glIsBuffer) \
    X(PFNGLBUFFERDATAPROC, glBufferData) \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData) \
    X(PFNGLGETBUFFERSUBDATAPROC, glGetBufferSubData) \
    X(PFNGLMAPBUFFERPROC, glMapBuffer) \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer) \
    X(PFNGLGETBUFFERPARAMETERIVPROC, glGetBufferParameteriv) \
    X(PFNGLGETBUFFERPOINTERVPROC, glGetBufferPointerv)

#define TELVORA_GL_GROUP_ARBMULTITEXTURE(X) \
    X(decltype(&::glMultiTexCoord1dARB), glMultiTexCoord1dARB) \
    X(decltype(&::glMultiTexCoord1dvARB), glMultiTexCoord1dvARB) \
    X(decltype(&::glMultiTexCoord1fARB), glMultiTexCoord1fARB) \
    X(decltype(&::glMultiTexCoord1fvARB), glMultiTexCoord1fvARB) \
    X(decltype(&::glMultiTexCoord1iARB), glMultiTexCoord1iARB) \
    X(decltype(&::glMultiTexCoord1ivARB), glMultiTexCoord1ivARB) \
    X(decltype(&::glMultiTexCoord1sARB), glMultiTexCoord1sARB) \
    X(decltype(&::glMultiTexCoord1svARB), glMultiTexCoord1svARB) \
    X(decltype(&::glMultiTexCoord2dARB), glMultiTexCoord2dARB) \
    X(decltype(&::glMultiTexCoord2dvARB), glMultiTexCoord2dvARB) \
    X(decltype(&::glMultiTexCoord2fARB), glMultiTexCoord2fARB) \
    X(decltype(&::glMultiTexCoord2fvARB), glMultiTexCoord2fvARB) \
    X(decltype(&::glMultiTexCoord2iARB), glMultiTexCoord2iARB) \
    X(decltype(&::glMultiTexCoord2ivARB), glMultiTexCoord2ivARB) \
    X(decltype(&::glMultiTexCoord2sARB), glMultiTexCoord2sARB) \
    X(decltype(&::glMultiTexCoord2svARB), glMultiTexCoord2svARB) \
    X(decltype(&::glMultiTexCoord3dARB), glMultiTexCoord3dARB) \
    X(decltype(&::glMultiTexCoord3dvARB), glMultiTexCoord3dvARB) \
    X(decltype(&::glMultiTexCoord3fARB), glMultiTexCoord3fARB) \
    X(decltype(&::glMultiTexCoord3fvARB), glMultiTexCoord3fvARB) \
    X(decltype(&::glMultiTexCoord3iARB), glMultiTexCoord3iARB) \
    X(decltype(&::glMultiTexCoord3ivARB), glMultiTexCoord3ivARB) \
    X(decltype(&::glMultiTexCoord3sARB), glMultiTexCoord3sARB) \
    X(decltype(&::glMultiTexCoord3svARB), glMultiTexCoord3svARB) \
    X(decltype(&::glMultiTexCoord4dARB), glMultiTexCoord4dARB) \
    X(decltype(&::glMultiTexCoord4dvARB), glMultiTexCoord4dvARB) \
    X(decltype(&::glMultiTexCoord4fARB), glMultiTexCoord4fARB) \
    X(decltype(&::glMultiTexCoord4fvARB), glMultiTexCoord4fvARB) \
    X(decltype(&::glMultiTexCoord4iARB), glMultiTexCoord4iARB) \
    X(decltype(&::glMultiTexCoord4ivARB), glMultiTexCoord4ivARB) \
    X(decltype(&::glMultiTexCoord4sARB), glMultiTexCoord4sARB) \
    X(decltype(&::glMultiTexCoord4svARB), glMultiTexCoord4svARB) \
    X(decltype(&::glActiveTextureARB), glActiveTextureARB) \
    X(decltype(&::glClientActiveTextureARB), glClientActiveTextureARB)

#define TELVORA_GL_GROUP_ARBOCCLUSIONQUERY(X) \
    X(PFNGLGENQUERIESARBPROC, glGenQueriesARB) \
    X(PFNGLDELETEQUERIESARBPROC, glDeleteQueriesARB) \
    X(PFNGLISQUERYARBPROC, glIsQueryARB) \
    X(PFNGLBEGINQUERYARBPROC, glBeginQueryARB) \
    X(PFNGLENDQUERYARBPROC, glEndQueryARB) \
    X(PFNGLGETQUERYIVARBPROC, glGetQueryivARB) \
    X(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectivARB) \
    X(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuivARB)

#define TELVORA_GL_GROUP_ARBPOINTPARAMETERS(X) \
    X(PFNGLPOINTPARAMETERFARBPROC, glPointParameterfARB) \
    X(PFNGLPOINTPARAMETERFVARBPROC, glPointParameterfvARB)

#define TELVORA_GL_GROUP_ARBSHADEROBJECTS(X) \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB) \
    X(PFNGLGETHANDLEARBPROC, glGetHandleARB) \
    X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB) \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB) \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB) \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB) \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB) \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB) \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB) \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB) \
    X(PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB) \
    X(PFNGLUNIFORM1FARBPROC, glUniform1fARB) \
    X(PFNGLUNIFORM2FARBPROC, glUniform2fARB) \
    X(PFNGLUNIFORM3FARBPROC, glUniform3fARB) \
    X(PFNGLUNIFORM4FARBPROC, glUniform4fARB) \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB) \
    X(PFNGLUNIFORM2IARBPROC, glUniform2iARB) \
    X(PFNGLUNIFORM3IARBPROC, glUniform3iARB) \
    X(PFNGLUNIFORM4IARBPROC, glUniform4iARB) \
    X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB) \
    X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB) \
    X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB) \
    X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB) \
    X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB) \
    X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB) \
    X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB) \
    X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB) \
    X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB) \
    X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB) \
    X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB) \
    X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB) \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB) \
    X(PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB) \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB) \
    X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB) \
    X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB) \
    X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB) \
    X(PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB)

#define TELVORA_GL_GROUP_ARBTEXTURECOMPRESSION(X) \
    X(PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, glCompressedTexImage3DARB) \
    X(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB) \
    X(PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, glCompressedTexImage1DARB) \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC, glCompressedTexSubImage3DARB) \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, glCompressedTexSubImage2DARB) \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC, glCompressedTexSubImage1DARB) \
    X(PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImageARB)

#define TELVORA_GL_GROUP_ARBTRANSPOSEMATRIX(X) \
    X(PFNGLLOADTRANSPOSEMATRIXFARBPROC, glLoadTransposeMatrixfARB) \
    X(PFNGLLOADTRANSPOSEMATRIXDARBPROC, glLoadTransposeMatrixdARB) \
    X(PFNGLMULTTRANSPOSEMATRIXFARBPROC, glMultTransposeMatrixfARB) \
    X(PFNGLMULTTRANSPOSEMATRIXDARBPROC, glMultTransposeMatrixdARB)

#define TELVORA_GL_GROUP_ARBVERTEXBUFFEROBJECT(X) \
    X(PFNGLBINDBUFFERARBPROC, glBindBufferARB) \
    X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB) \
    X(PFNGLGENBUFFERSARBPROC, glGenBuffersARB) \
    X(PFNGLISBUFFERARBPROC, glIsBufferARB) \
    X(PFNGLBUFFERDATAARBPROC, glBufferDataARB) \
    X(PFNGLBUFFERSUBDATAARBPROC, glBufferSubDataARB) \
    X(PFNGLGETBUFFERSUBDATAARBPROC, glGetBufferSubDataARB) \
    X(PFNGLMAPBUFFERARBPROC, glMapBufferARB) \
    X(PFNGLUNMAPBUFFERARBPROC, glUnmapBufferARB) \
    X(PFNGLGETBUFFERPARAMETERIVARBPROC, glGetBufferParameterivARB) \
    X(PFNGLGETBUFFERPOINTERVARBPROC, glGetBufferPointervARB)

#define TELVORA_GL_GROUP_ARBVERTEXPROGRAM(X) \
    X(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB) \
    X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB) \
    X(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB) \
    X(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB) \
    X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB) \
    X(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB) \
    X(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB) \
    X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB) \
    X(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB) \
    X(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB) \
    X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB) \
    X(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB) \
    X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB) \
    X(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB) \
    X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB) \
    X(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB) \
    X(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB) \
    X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB) \
    X(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB) \
    X(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB) \
    X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB) \
    X(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB) \
    X(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB) \
    X(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB) \
    X(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB) \
    X(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB) \
    X(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB) \
    X(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB) \
    X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB) \
    X(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB) \
    X(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB) \
    X(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB) \
    X(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB) \
    X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB) \
    X(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB) \
    X(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB) \
    X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
    X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
    X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB) \
    X(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB) \
    X(PFNGLBINDPROGRAMARBPROC, glBindProgramARB) \
    X(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB) \
    X(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB) \
    X(PFNGLPROGRAMENVPARAMETER4DARBPROC, glProgramEnvParameter4dARB) \
    X(PFNGLPROGRAMENVPARAMETER4DVARBPROC, glProgramEnvParameter4dvARB) \
    X(PFNGLPROGRAMENVPARAMETER4FARBPROC, glProgramEnvParameter4fARB) \
    X(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB) \
    X(PFNGLPROGRAMLOCALPARAMETER4DARBPROC, glProgramLocalParameter4dARB) \
    X(PFNGLPROGRAMLOCALPARAMETER4DVARBPROC, glProgramLocalParameter4dvARB) \
    X(PFNGLPROGRAMLOCALPARAMETER4FARBPROC, glProgramLocalParameter4fARB) \
    X(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB) \
    X(PFNGLGETPROGRAMENVPARAMETERDVARBPROC, glGetProgramEnvParameterdvARB) \
    X(PFNGLGETPROGRAMENVPARAMETERFVARBPROC, glGetProgramEnvParameterfvARB) \
    X(PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC, glGetProgramLocalParameterdvARB) \
    X(PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC, glGetProgramLocalParameterfvARB) \
    X(PFNGLGETPROGRAMIVARBPROC, glGetProgramivARB) \
    X(PFNGLGETPROGRAMSTRINGARBPROC, glGetProgramStringARB) \
    X(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB) \
    X(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB) \
    X(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB) \
    X(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB) \
    X(PFNGLISPROGRAMARBPROC, glIsProgramARB)

#define TELVORA_GL_GROUP_ARBVERTEXSHADER(X) \
    X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB) \
    X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB) \
    X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB)

#define TELVORA_GL_GROUP_ARBWINDOWPOS(X) \
    X(PFNGLWINDOWPOS2DARBPROC, glWindowPos2dARB) \
    X(PFNGLWINDOWPOS2FARBPROC, glWindowPos2fARB) \
    X(PFNGLWINDOWPOS2IARBPROC, glWindowPos2iARB) \
    X(PFNGLWINDOWPOS2SARBPROC, glWindowPos2sARB) \
    X(PFNGLWINDOWPOS2DVARBPROC, glWindowPos2dvARB) \
    X(PFNGLWINDOWPOS2FVARBPROC, glWindowPos2fvARB) \
    X(PFNGLWINDOWPOS2IVARBPROC, glWindowPos2ivARB) \
    X(PFNGLWINDOWPOS2SVARBPROC, glWindowPos2svARB) \
    X(PFNGLWINDOWPOS3DARBPROC, glWindowPos3dARB) \
    X(PFNGLWINDOWPOS3FARBPROC, glWindowPos3fARB) \
    X(PFNGLWINDOWPOS3IARBPROC, glWindowPos3iARB) \
    X(PFNGLWINDOWPOS3SARBPROC, glWindowPos3sARB) \
    X(PFNGLWINDOWPOS3DVARBPROC, glWindowPos3dvARB) \
    X(PFNGLWINDOWPOS3FVARBPROC, glWindowPos3fvARB) \
    X(PFNGLWINDOWPOS3IVARBPROC, glWindowPos3ivARB) \
    X(PFNGLWINDOWPOS3SVARBPROC, glWindowPos3svARB)

#define TELVORA_GL_GROUP_EXTBLENDCOLOR(X) \
    X(PFNGLBLENDCOLOREXTPROC, glBlendColorEXT)

#define TELVORA_GL_GROUP_EXTBLENDEQUATIONSEPARATE(X) \
    X(PFNGLBLENDEQUATIONSEPARATEEXTPROC, glBlendEquationSeparateEXT)

#define TELVORA_GL_GROUP_EXTBLENDFUNCSEPARATE(X) \
    X(PFNGLBLENDFUNCSEPARATEEXTPROC, glBlendFuncSeparateEXT)

#define TELVORA_GL_GROUP_EXTBLENDMINMAX(X) \
    X(PFNGLBLENDEQUATIONEXTPROC, glBlendEquationEXT)

#define TELVORA_GL_GROUP_EXTCOMPILEDVERTEXARRAY(X) \
    X(PFNGLLOCKARRAYSEXTPROC, glLockArraysEXT) \
    X(PFNGLUNLOCKARRAYSEXTPROC, glUnlockArraysEXT)

#define TELVORA_GL_GROUP_EXTDEPTHBOUNDSTEST(X) \
    X(PFNGLDEPTHBOUNDSEXTPROC, glDepthBoundsEXT)

#define TELVORA_GL_GROUP_EXTFOGCOORD(X) \
    X(PFNGLFOGCOORDDEXTPROC, glFogCoorddEXT) \
    X(PFNGLFOGCOORDDVEXTPROC, glFogCoorddvEXT) \
    X(PFNGLFOGCOORDFEXTPROC, glFogCoordfEXT) \
    X(PFNGLFOGCOORDFVEXTPROC, glFogCoordfvEXT) \
    X(PFNGLFOGCOORDPOINTEREXTPROC, glFogCoordPointerEXT)

#define TELVORA_GL_GROUP_EXTMULTIDRAWARRAYS(X) \
    X(PFNGLMULTIDRAWARRAYSEXTPROC, glMultiDrawArraysEXT) \
    X(PFNGLMULTIDRAWELEMENTSEXTPROC, glMultiDrawElementsEXT)

#define TELVORA_GL_GROUP_EXTPALETTEDTEXTURE(X) \
    X(PFNGLCOLORSUBTABLEEXTPROC, glColorSubTableEXT) \
    X(PFNGLCOLORTABLEEXTPROC, glColorTableEXT) \
    X(PFNGLGETCOLORTABLEEXTPROC, glGetColorTableEXT) \
    X(PFNGLGETCOLORTABLEPARAMETERFVEXTPROC, glGetColorTableParameterfvEXT) \
    X(PFNGLGETCOLORTABLEPARAMETERIVEXTPROC, glGetColorTableParameterivEXT)

#define TELVORA_GL_GROUP_EXTPOINTPARAMETERS(X) \
    X(PFNGLPOINTPARAMETERFEXTPROC, glPointParameterfEXT) \
    X(PFNGLPOINTPARAMETERFVEXTPROC, glPointParameterfvEXT)

#define TELVORA_GL_GROUP_EXTSECONDARYCOLOR(X) \
    X(PFNGLSECONDARYCOLOR3BEXTPROC, glSecondaryColor3bEXT) \
    X(PFNGLSECONDARYCOLOR3BVEXTPROC, glSecondaryColor3bvEXT) \
    X(PFNGLSECONDARYCOLOR3DEXTPROC, glSecondaryColor3dEXT) \
    X(PFNGLSECONDARYCOLOR3DVEXTPROC, glSecondaryColor3dvEXT) \
    X(PFNGLSECONDARYCOLOR3FEXTPROC, glSecondaryColor3fEXT) \
    X(PFNGLSECONDARYCOLOR3FVEXTPROC, glSecondaryColor3fvEXT) \
    X(PFNGLSECONDARYCOLOR3IEXTPROC, glSecondaryColor3iEXT) \
    X(PFNGLSECONDARYCOLOR3IVEXTPROC, glSecondaryColor3ivEXT) \
    X(PFNGLSECONDARYCOLOR3SEXTPROC, glSecondaryColor3sEXT) \
    X(PFNGLSECONDARYCOLOR3SVEXTPROC, glSecondaryColor3svEXT) \
    X(PFNGLSECONDARYCOLOR3UBEXTPROC, glSecondaryColor3ubEXT) \
    X(PFNGLSECONDARYCOLOR3UBVEXTPROC, glSecondaryColor3ubvEXT) \
    X(PFNGLSECONDARYCOLOR3UIEXTPROC, glSecondaryColor3uiEXT) \
    X(PFNGLSECONDARYCOLOR3UIVEXTPROC, glSecondaryColor3uivEXT) \
    X(PFNGLSECONDARYCOLOR3USEXTPROC, glSecondaryColor3usEXT) \
    X(PFNGLSECONDARYCOLOR3USVEXTPROC, glSecondaryColor3usvEXT) \
    X(PFNGLSECONDARYCOLORPOINTEREXTPROC, glSecondaryColorPointerEXT)

#define TELVORA_GL_GROUP_EXTSTENCILTWOSIDE(X) \
    X(PFNGLACTIVESTENCILFACEEXTPROC, glActiveStencilFaceEXT)

#define TELVORA_GL_GROUP_EXTTEXTUREOBJECT(X) \
    X(PFNGLARETEXTURESRESIDENTEXTPROC, glAreTexturesResidentEXT) \
    X(PFNGLBINDTEXTUREEXTPROC, glBindTextureEXT) \
    X(PFNGLDELETETEXTURESEXTPROC, glDeleteTexturesEXT) \
    X(PFNGLGENTEXTURESEXTPROC, glGenTexturesEXT) \
    X(PFNGLISTEXTUREEXTPROC, glIsTextureEXT) \
    X(PFNGLPRIORITIZETEXTURESEXTPROC, glPrioritizeTexturesEXT)

#define TELVORA_GL_GROUP_EXTTEXTURE3D(X) \
    X(PFNGLTEXIMAGE3DEXTPROC, glTexImage3DEXT)

#define TELVORA_GL_GROUP_EXTVERTEXARRAY(X) \
    X(PFNGLARRAYELEMENTEXTPROC, glArrayElementEXT) \
    X(PFNGLCOLORPOINTEREXTPROC, glColorPointerEXT) \
    X(PFNGLEDGEFLAGPOINTEREXTPROC, glEdgeFlagPointerEXT) \
    X(PFNGLGETPOINTERVEXTPROC, glGetPointervEXT) \
    X(PFNGLINDEXPOINTEREXTPROC, glIndexPointerEXT) \
    X(PFNGLNORMALPOINTEREXTPROC, glNormalPointerEXT) \
    X(PFNGLTEXCOORDPOINTEREXTPROC, glTexCoordPointerEXT) \
    X(PFNGLVERTEXPOINTEREXTPROC, glVertexPointerEXT) \
    X(PFNGLDRAWARRAYSEXTPROC, glDrawArraysEXT)

#define TELVORA_GL_GROUP_EXTVERTEXWEIGHTING(X) \
    X(PFNGLVERTEXWEIGHTFEXTPROC, glVertexWeightfEXT) \
    X(PFNGLVERTEXWEIGHTFVEXTPROC, glVertexWeightfvEXT) \
    X(PFNGLVERTEXWEIGHTPOINTEREXTPROC, glVertexWeightPointerEXT)

#define TELVORA_GL_GROUP_NVFENCE(X) \
    X(PFNGLGENFENCESNVPROC, glGenFencesNV) \
    X(PFNGLDELETEFENCESNVPROC, glDeleteFencesNV) \
    X(PFNGLSETFENCENVPROC, glSetFenceNV) \
    X(PFNGLTESTFENCENVPROC, glTestFenceNV) \
    X(PFNGLFINISHFENCENVPROC, glFinishFenceNV) \
    X(PFNGLISFENCENVPROC, glIsFenceNV) \
    X(PFNGLGETFENCEIVNVPROC, glGetFenceivNV)

#define TELVORA_GL_GROUP_NVFRAGMENTPROGRAM(X) \
    X(PFNGLPROGRAMNAMEDPARAMETER4FNVPROC, glProgramNamedParameter4fNV) \
    X(PFNGLPROGRAMNAMEDPARAMETER4DNVPROC, glProgramNamedParameter4dNV) \
    X(PFNGLPROGRAMNAMEDPARAMETER4FVNVPROC, glProgramNamedParameter4fvNV) \
    X(PFNGLPROGRAMNAMEDPARAMETER4DVNVPROC, glProgramNamedParameter4dvNV) \
    X(PFNGLGETPROGRAMNAMEDPARAMETERFVNVPROC, glGetProgramNamedParameterfvNV) \
    X(PFNGLGETPROGRAMNAMEDPARAMETERDVNVPROC, glGetProgramNamedParameterdvNV)

#define TELVORA_GL_GROUP_NVHALFFLOAT(X) \
    X(PFNGLVERTEX2HNVPROC, glVertex2hNV) \
    X(PFNGLVERTEX2HVNVPROC, glVertex2hvNV) \
    X(PFNGLVERTEX3HNVPROC, glVertex3hNV) \
    X(PFNGLVERTEX3HVNVPROC, glVertex3hvNV) \
    X(PFNGLVERTEX4HNVPROC, glVertex4hNV) \
    X(PFNGLVERTEX4HVNVPROC, glVertex4hvNV) \
    X(PFNGLNORMAL3HNVPROC, glNormal3hNV) \
    X(PFNGLNORMAL3HVNVPROC, glNormal3hvNV) \
    X(PFNGLCOLOR3HNVPROC, glColor3hNV) \
    X(PFNGLCOLOR3HVNVPROC, glColor3hvNV) \
    X(PFNGLCOLOR4HNVPROC, glColor4hNV) \
    X(PFNGLCOLOR4HVNVPROC, glColor4hvNV) \
    X(PFNGLTEXCOORD1HNVPROC, glTexCoord1hNV) \
    X(PFNGLTEXCOORD1HVNVPROC, glTexCoord1hvNV) \
    X(PFNGLTEXCOORD2HNVPROC, glTexCoord2hNV) \
    X(PFNGLTEXCOORD2HVNVPROC, glTexCoord2hvNV) \
    X(PFNGLTEXCOORD3HNVPROC, glTexCoord3hNV) \
    X(PFNGLTEXCOORD3HVNVPROC, glTexCoord3hvNV) \
    X(PFNGLTEXCOORD4HNVPROC, glTexCoord4hNV) \
    X(PFNGLTEXCOORD4HVNVPROC, glTexCoord4hvNV) \
    X(PFNGLMULTITEXCOORD1HNVPROC, glMultiTexCoord1hNV) \
    X(PFNGLMULTITEXCOORD1HVNVPROC, glMultiTexCoord1hvNV) \
    X(PFNGLMULTITEXCOORD2HNVPROC, glMultiTexCoord2hNV) \
    X(PFNGLMULTITEXCOORD2HVNVPROC, glMultiTexCoord2hvNV) \
    X(PFNGLMULTITEXCOORD3HNVPROC, glMultiTexCoord3hNV) \
    X(PFNGLMULTITEXCOORD3HVNVPROC, glMultiTexCoord3hvNV) \
    X(PFNGLMULTITEXCOORD4HNVPROC, glMultiTexCoord4hNV) \
    X(PFNGLMULTITEXCOORD4HVNVPROC, glMultiTexCoord4hvNV) \
    X(PFNGLFOGCOORDHNVPROC, glFogCoordhNV) \
    X(PFNGLFOGCOORDHVNVPROC, glFogCoordhvNV) \
    X(PFNGLSECONDARYCOLOR3HNVPROC, glSecondaryColor3hNV) \
    X(PFNGLSECONDARYCOLOR3HVNVPROC, glSecondaryColor3hvNV) \
    X(PFNGLVERTEXWEIGHTHNVPROC, glVertexWeighthNV) \
    X(PFNGLVERTEXWEIGHTHVNVPROC, glVertexWeighthvNV) \
    X(PFNGLVERTEXATTRIB1HNVPROC, glVertexAttrib1hNV) \
    X(PFNGLVERTEXATTRIB1HVNVPROC, glVertexAttrib1hvNV) \
    X(PFNGLVERTEXATTRIB2HNVPROC, glVertexAttrib2hNV) \
    X(PFNGLVERTEXATTRIB2HVNVPROC, glVertexAttrib2hvNV) \
    X(PFNGLVERTEXATTRIB3HNVPROC, glVertexAttrib3hNV) \
    X(PFNGLVERTEXATTRIB3HVNVPROC, glVertexAttrib3hvNV) \
    X(PFNGLVERTEXATTRIB4HNVPROC, glVertexAttrib4hNV) \
    X(PFNGLVERTEXATTRIB4HVNVPROC, glVertexAttrib4hvNV) \
    X(PFNGLVERTEXATTRIBS1HVNVPROC, glVertexAttribs1hvNV) \
    X(PFNGLVERTEXATTRIBS2HVNVPROC, glVertexAttribs2hvNV) \
    X(PFNGLVERTEXATTRIBS3HVNVPROC, glVertexAttribs3hvNV) \
    X(PFNGLVERTEXATTRIBS4HVNVPROC, glVertexAttribs4hvNV)

#define TELVORA_GL_GROUP_NVOCCLUSIONQUERY(X) \
    X(PFNGLGENOCCLUSIONQUERIESNVPROC, glGenOcclusionQueriesNV) \
    X(PFNGLDELETEOCCLUSIONQUERIESNVPROC, glDeleteOcclusionQueriesNV) \
    X(PFNGLISOCCLUSIONQUERYNVPROC, glIsOcclusionQueryNV) \
    X(PFNGLBEGINOCCLUSIONQUERYNVPROC, glBeginOcclusionQueryNV) \
    X(PFNGLENDOCCLUSIONQUERYNVPROC, glEndOcclusionQueryNV) \
    X(PFNGLGETOCCLUSIONQUERYIVNVPROC, glGetOcclusionQueryivNV) \
    X(PFNGLGETOCCLUSIONQUERYUIVNVPROC, glGetOcclusionQueryuivNV)

#define TELVORA_GL_GROUP_NVPIXELDATARANGE(X) \
    X(PFNGLPIXELDATARANGENVPROC, glPixelDataRangeNV) \
    X(PFNGLFLUSHPIXELDATARANGENVPROC, glFlushPixelDataRangeNV)

#define TELVORA_GL_GROUP_NVPOINTSPRITE(X) \
    X(PFNGLPOINTPARAMETERINVPROC, glPointParameteriNV) \
    X(PFNGLPOINTPARAMETERIVNVPROC, glPointParameterivNV)

#define TELVORA_GL_GROUP_NVPRIMITIVERESTART(X) \
    X(PFNGLPRIMITIVERESTARTNVPROC, glPrimitiveRestartNV) \
    X(PFNGLPRIMITIVERESTARTINDEXNVPROC, glPrimitiveRestartIndexNV)

#define TELVORA_GL_GROUP_NVREGISTERCOMBINERS(X) \
    X(PFNGLCOMBINERPARAMETERFVNVPROC, glCombinerParameterfvNV) \
    X(PFNGLCOMBINERPARAMETERFNVPROC, glCombinerParameterfNV) \
    X(PFNGLCOMBINERPARAMETERIVNVPROC, glCombinerParameterivNV) \
    X(PFNGLCOMBINERPARAMETERINVPROC, glCombinerParameteriNV) \
    X(PFNGLCOMBINERINPUTNVPROC, glCombinerInputNV) \
    X(PFNGLCOMBINEROUTPUTNVPROC, glCombinerOutputNV) \
    X(PFNGLFINALCOMBINERINPUTNVPROC, glFinalCombinerInputNV) \
    X(PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC, glGetCombinerInputParameterfvNV) \
    X(PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC, glGetCombinerInputParameterivNV) \
    X(PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC, glGetCombinerOutputParameterfvNV) \
    X(PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC, glGetCombinerOutputParameterivNV) \
    X(PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC, glGetFinalCombinerInputParameterfvNV) \
    X(PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC, glGetFinalCombinerInputParameterivNV)

#define TELVORA_GL_GROUP_NVREGISTERCOMBINERS2(X) \
    X(PFNGLCOMBINERSTAGEPARAMETERFVNVPROC, glCombinerStageParameterfvNV) \
    X(PFNGLGETCOMBINERSTAGEPARAMETERFVNVPROC, glGetCombinerStageParameterfvNV)

#define TELVORA_GL_GROUP_NVVERTEXARRAYRANGE(X) \
    X(PFNGLFLUSHVERTEXARRAYRANGENVPROC, glFlushVertexArrayRangeNV) \
    X(PFNGLVERTEXARRAYRANGENVPROC, glVertexArrayRangeNV) \
    X(WglAllocateMemoryNVFn, wglAllocateMemoryNV) \
    X(WglFreeMemoryNVFn, wglFreeMemoryNV)

#define TELVORA_GL_GROUP_NVVERTEXPROGRAM(X) \
    X(PFNGLAREPROGRAMSRESIDENTNVPROC, glAreProgramsResidentNV) \
    X(PFNGLBINDPROGRAMNVPROC, glBindProgramNV) \
    X(PFNGLDELETEPROGRAMSNVPROC, glDeleteProgramsNV) \
    X(PFNGLEXECUTEPROGRAMNVPROC, glExecuteProgramNV) \
    X(PFNGLGENPROGRAMSNVPROC, glGenProgramsNV) \
    X(PFNGLGETPROGRAMPARAMETERDVNVPROC, glGetProgramParameterdvNV) \
    X(PFNGLGETPROGRAMPARAMETERFVNVPROC, glGetProgramParameterfvNV) \
    X(PFNGLGETPROGRAMIVNVPROC, glGetProgramivNV) \
    X(PFNGLGETPROGRAMSTRINGNVPROC, glGetProgramStringNV) \
    X(PFNGLGETTRACKMATRIXIVNVPROC, glGetTrackMatrixivNV) \
    X(PFNGLGETVERTEXATTRIBDVNVPROC, glGetVertexAttribdvNV) \
    X(PFNGLGETVERTEXATTRIBFVNVPROC, glGetVertexAttribfvNV) \
    X(PFNGLGETVERTEXATTRIBIVNVPROC, glGetVertexAttribivNV) \
    X(PFNGLGETVERTEXATTRIBPOINTERVNVPROC, glGetVertexAttribPointervNV) \
    X(PFNGLISPROGRAMNVPROC, glIsProgramNV) \
    X(PFNGLLOADPROGRAMNVPROC, glLoadProgramNV) \
    X(PFNGLPROGRAMPARAMETER4DNVPROC, glProgramParameter4dNV) \
    X(PFNGLPROGRAMPARAMETER4DVNVPROC, glProgramParameter4dvNV) \
    X(PFNGLPROGRAMPARAMETER4FNVPROC, glProgramParameter4fNV) \
    X(PFNGLPROGRAMPARAMETER4FVNVPROC, glProgramParameter4fvNV) \
    X(PFNGLPROGRAMPARAMETERS4DVNVPROC, glProgramParameters4dvNV) \
    X(PFNGLPROGRAMPARAMETERS4FVNVPROC, glProgramParameters4fvNV) \
    X(PFNGLREQUESTRESIDENTPROGRAMSNVPROC, glRequestResidentProgramsNV) \
    X(PFNGLTRACKMATRIXNVPROC, glTrackMatrixNV) \
    X(PFNGLVERTEXATTRIBPOINTERNVPROC, glVertexAttribPointerNV) \
    X(PFNGLVERTEXATTRIB1DNVPROC, glVertexAttrib1dNV) \
    X(PFNGLVERTEXATTRIB1DVNVPROC, glVertexAttrib1dvNV) \
    X(PFNGLVERTEXATTRIB1FNVPROC, glVertexAttrib1fNV) \
    X(PFNGLVERTEXATTRIB1FVNVPROC, glVertexAttrib1fvNV) \
    X(PFNGLVERTEXATTRIB1SNVPROC, glVertexAttrib1sNV) \
    X(PFNGLVERTEXATTRIB1SVNVPROC, glVertexAttrib1svNV) \
    X(PFNGLVERTEXATTRIB2DNVPROC, glVertexAttrib2dNV) \
    X(PFNGLVERTEXATTRIB2DVNVPROC, glVertexAttrib2dvNV) \
    X(PFNGLVERTEXATTRIB2FNVPROC, glVertexAttrib2fNV) \
    X(PFNGLVERTEXATTRIB2FVNVPROC, glVertexAttrib2fvNV) \
    X(PFNGLVERTEXATTRIB2SNVPROC, glVertexAttrib2sNV) \
    X(PFNGLVERTEXATTRIB2SVNVPROC, glVertexAttrib2svNV) \
    X(PFNGLVERTEXATTRIB3DNVPROC, glVertexAttrib3dNV) \
    X(PFNGLVERTEXATTRIB3DVNVPROC, glVertexAttrib3dvNV) \
    X(PFNGLVERTEXATTRIB3FNVPROC, glVertexAttrib3fNV) \
    X(PFNGLVERTEXATTRIB3FVNVPROC, glVertexAttrib3fvNV) \
    X(PFNGLVERTEXATTRIB3SNVPROC, glVertexAttrib3sNV) \
    X(PFNGLVERTEXATTRIB3SVNVPROC, glVertexAttrib3svNV) \
    X(PFNGLVERTEXATTRIB4DNVPROC, glVertexAttrib4dNV) \
    X(PFNGLVERTEXATTRIB4DVNVPROC, glVertexAttrib4dvNV) \
    X(PFNGLVERTEXATTRIB4FNVPROC, glVertexAttrib4fNV) \
    X(PFNGLVERTEXATTRIB4FVNVPROC, glVertexAttrib4fvNV) \
    X(PFNGLVERTEXATTRIB4SNVPROC, glVertexAttrib4sNV) \
    X(PFNGLVERTEXATTRIB4SVNVPROC, glVertexAttrib4svNV) \
    X(PFNGLVERTEXATTRIB4UBNVPROC, glVertexAttrib4ubNV) \
    X(PFNGLVERTEXATTRIB4UBVNVPROC, glVertexAttrib4ubvNV) \
    X(PFNGLVERTEXATTRIBS1DVNVPROC, glVertexAttribs1dvNV) \
    X(PFNGLVERTEXATTRIBS1FVNVPROC, glVertexAttribs1fvNV) \
    X(PFNGLVERTEXATTRIBS1SVNVPROC, glVertexAttribs1svNV) \
    X(PFNGLVERTEXATTRIBS2DVNVPROC, glVertexAttribs2dvNV) \
    X(PFNGLVERTEXATTRIBS2FVNVPROC, glVertexAttribs2fvNV) \
    X(PFNGLVERTEXATTRIBS2SVNVPROC, glVertexAttribs2svNV) \
    X(PFNGLVERTEXATTRIBS3DVNVPROC, glVertexAttribs3dvNV) \
    X(PFNGLVERTEXATTRIBS3FVNVPROC, glVertexAttribs3fvNV) \
    X(PFNGLVERTEXATTRIBS3SVNVPROC, glVertexAttribs3svNV) \
    X(PFNGLVERTEXATTRIBS4DVNVPROC, glVertexAttribs4dvNV) \
    X(PFNGLVERTEXATTRIBS4FVNVPROC, glVertexAttribs4fvNV) \
    X(PFNGLVERTEXATTRIBS4SVNVPROC, glVertexAttribs4svNV) \
    X(PFNGLVERTEXATTRIBS4UBVNVPROC, glVertexAttribs4ubvNV)

#define TELVORA_GL_GROUP_ARBFRAMEBUFFEROBJECT(X) \
    X(PFNGLISRENDERBUFFERPROC, glIsRenderbuffer) \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer) \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers) \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers) \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage) \
    X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, glGetRenderbufferParameteriv) \
    X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer) \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer) \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers) \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
    X(PFNGLFRAMEBUFFERTEXTURE1DPROC, glFramebufferTexture1D) \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D) \
    X(PFNGLFRAMEBUFFERTEXTURE3DPROC, glFramebufferTexture3D) \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer) \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv) \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap) \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer) \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample) \
    X(PFNGLFRAMEBUFFERTEXTURELAYERPROC, glFramebufferTextureLayer)

#define TELVORA_GL_GROUP_EXTFRAMEBUFFEROBJECT(X) \
    X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT) \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
    X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT) \
    X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT) \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
    X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT) \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
    X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT) \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

#define TELVORA_GL_GROUP_EXTFRAMEBUFFERMULTISAMPLE(X) \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC, glRenderbufferStorageMultisampleEXT)

#define TELVORA_GL_GROUP_EXTFRAMEBUFFERBLIT(X) \
    X(PFNGLBLITFRAMEBUFFEREXTPROC, glBlitFramebufferEXT)

#define TELVORA_GL_GROUP_ARBDRAWBUFFERS(X) \
    X(PFNGLDRAWBUFFERSARBPROC, glDrawBuffersARB)

#define TELVORA_GL_GROUP_WINSWAPHINT(X) \
    X(GlAddSwapHintRectWinFn, glAddSwapHintRectWIN)

#define TELVORA_GL_GROUP_WGLARBBUFFERREGION(X) \
    X(WglCreateBufferRegionARBFn, wglCreateBufferRegionARB) \
    X(WglDeleteBufferRegionARBFn, wglDeleteBufferRegionARB) \
    X(WglSaveBufferRegionARBFn, wglSaveBufferRegionARB) \
    X(WglRestoreBufferRegionARBFn, wglRestoreBufferRegionARB)

#define TELVORA_GL_GROUP_WGLARBEXTENSIONSSTRING(X) \
    X(WglGetExtensionsStringARBFn, wglGetExtensionsStringARB)

#define TELVORA_GL_GROUP_WGLARBPBUFFER(X) \
    X(WglCreatePbufferARBFn, wglCreatePbufferARB) \
    X(WglGetPbufferDCARBFn, wglGetPbufferDCARB) \
    X(WglReleasePbufferDCARBFn, wglReleasePbufferDCARB) \
    X(WglDestroyPbufferARBFn, wglDestroyPbufferARB) \
    X(WglQueryPbufferARBFn, wglQueryPbufferARB)

#define TELVORA_GL_GROUP_WGLARBPIXELFORMAT(X) \
    X(WglGetPixelFormatAttribivARBFn, wglGetPixelFormatAttribivARB) \
    X(WglGetPixelFormatAttribfvARBFn, wglGetPixelFormatAttribfvARB) \
    X(WglChoosePixelFormatARBFn, wglChoosePixelFormatARB)

#define TELVORA_GL_GROUP_WGLARBCREATECONTEXT(X) \
    X(WglCreateContextAttribsARBFn, wglCreateContextAttribsARB)

#define TELVORA_GL_GROUP_WGLARBRENDERTEXTURE(X) \
    X(WglBindTexImageARBFn, wglBindTexImageARB) \
    X(WglReleaseTexImageARBFn, wglReleaseTexImageARB) \
    X(WglSetPbufferAttribARBFn, wglSetPbufferAttribARB)

#define TELVORA_GL_GROUP_WGLEXTEXTENSIONSSTRING(X) \
    X(WglGetExtensionsStringEXTFn, wglGetExtensionsStringEXT)

#define TELVORA_GL_GROUP_WGLEXTSWAPCONTROL(X) \
    X(WglSwapIntervalEXTFn, wglSwapIntervalEXT) \
    X(WglGetSwapIntervalEXTFn, wglGetSwapIntervalEXT)

#define TELVORA_GL_GROUP_NVXCONDITIONALRENDER(X) \
    X(PFNGLBEGINCONDITIONALRENDERNVXPROC, glBeginConditionalRenderNVX) \
    X(PFNGLENDCONDITIONALRENDERNVXPROC, glEndConditionalRenderNVX)

#define TELVORA_GL_DECLARE_SLOT(type, name) type name = nullptr;

class GOpenGLCalls {
public:
    TELVORA_GL_CORE_ENTRIES(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GLU_ENTRIES(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_VERSION12(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_VERSION13(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_VERSION14(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_VERSION15(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBMULTITEXTURE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBOCCLUSIONQUERY(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBPOINTPARAMETERS(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBSHADEROBJECTS(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBTEXTURECOMPRESSION(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBTRANSPOSEMATRIX(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBVERTEXBUFFEROBJECT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBVERTEXPROGRAM(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBVERTEXSHADER(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBWINDOWPOS(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTBLENDCOLOR(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTBLENDEQUATIONSEPARATE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTBLENDFUNCSEPARATE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTBLENDMINMAX(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTCOMPILEDVERTEXARRAY(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTDEPTHBOUNDSTEST(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTFOGCOORD(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTMULTIDRAWARRAYS(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTPALETTEDTEXTURE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTPOINTPARAMETERS(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTSECONDARYCOLOR(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTSTENCILTWOSIDE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTTEXTUREOBJECT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTTEXTURE3D(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTVERTEXARRAY(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTVERTEXWEIGHTING(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVFENCE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVFRAGMENTPROGRAM(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVHALFFLOAT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVOCCLUSIONQUERY(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVPIXELDATARANGE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVPOINTSPRITE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVPRIMITIVERESTART(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVREGISTERCOMBINERS(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVREGISTERCOMBINERS2(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVVERTEXARRAYRANGE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVVERTEXPROGRAM(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBFRAMEBUFFEROBJECT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTFRAMEBUFFEROBJECT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTFRAMEBUFFERMULTISAMPLE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_EXTFRAMEBUFFERBLIT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_ARBDRAWBUFFERS(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WINSWAPHINT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WGLARBBUFFERREGION(TELVORA_GL_DECLARE_SLOT)
    // Filled by the capability detection, never by the loader.
    WglMakeContextCurrentARBFn wglMakeContextCurrentARB = nullptr;
    WglGetCurrentReadDCARBFn wglGetCurrentReadDCARB = nullptr;
    TELVORA_GL_GROUP_WGLARBEXTENSIONSSTRING(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WGLARBPBUFFER(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WGLARBPIXELFORMAT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WGLARBCREATECONTEXT(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WGLARBRENDERTEXTURE(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WGLEXTEXTENSIONSSTRING(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_WGLEXTSWAPCONTROL(TELVORA_GL_DECLARE_SLOT)
    TELVORA_GL_GROUP_NVXCONDITIONALRENDER(TELVORA_GL_DECLARE_SLOT)

    // Capability flags: true when the extension is present (and its entry points resolved).
    bool hasGL12 = false;
    bool hasGL13 = false;
    bool hasGL14 = false;
    bool hasGL15 = false;
    bool hasBgra = false;
    bool hasAbgr = false;
    bool hasApplePackedPixels = false;
    bool hasAppleClientStorage = false;
    bool hasPalettedTexture = false;
    bool hasVertexArrayExt = false;
    bool hasCompiledVertexArray = false;
    bool hasRescaleNormal = false;
    bool hasClipVolumeHint = false;
    bool hasGenerateMipmap = false;
    bool hasLodBias = false;
    float maxLodBias = 0.0f;
    bool hasAnisotropicFilter = false;
    bool hasBlendFuncSeparate = false;
    bool hasBlendColor = false;
    bool hasBlendMinmax = false;
    bool hasBlendSubtract = false;
    bool hasTextureCubeMap = false;
    bool hasDepthTexture = false;
    bool hasTexture3D = false;
    bool hasNonPowerOfTwo = false;
    bool hasMirroredRepeat = false;
    bool hasTextureCompression = false;
    bool hasS3tc = false;
    bool hasVtc = false;
    bool hasRectangleArb = false;
    bool hasRectangleExt = false;
    bool hasRectangleNv = false;
    bool hasMultisample = false;
    bool hasVertexBufferObject = false;
    // Buffer objects are used for shells; the settings may switch them off.
    bool useVertexBufferObject = false;
    bool hasVertexProgram = false;
    bool hasFragmentProgram = false;
    bool hasArbPointParameters = false;
    bool hasSecondaryColor = false;
    bool hasExtPointParameters = false;
    bool hasFogCoord = false;
    bool hasShaderObjects = false;
    bool hasVertexShader = false;
    bool hasFragmentShader = false;
    bool hasGlsl100 = false;
    bool hasCgShader = false;
    bool hasFramebufferObject = false;
    int32_t maxRenderbufferSize = 0;
    int32_t maxColorAttachments = 0;
    int32_t maxSamples = 0;
    bool hasDrawBuffers = false;
    bool hasColorBufferFloat = false;
    bool hasFramebufferObjectExt = false;
    bool hasFramebufferMultisample = false;
    bool hasFramebufferBlit = false;
    bool hasPbuffer = false;
    bool hasMakeCurrentRead = false;
    bool hasPixelFormat = false;
    bool hasWglMultisample = false;
    bool hasRenderTexture = false;
    bool hasCreateContext = false;
    bool hasRenderTextureRectangle = false;
    bool hasRenderDepthTexture = false;
    bool hasFloatBuffer = false;
    // Shading-language limits, read while shader objects are present.
    int32_t maxTextureCoords = 0;
    int32_t maxTextureImageUnits = 0;
    int32_t maxVertexTextureImageUnits = 0;
    int32_t maxCombinedTextureImageUnits = 0;

    // Resolves every core (or GLU) slot by name; a missing name leaves its slot null and the answer false,
    // and resolving goes on with the next name.
    bool loadCoreEntries(const GlResolver& resolve);
    bool loadGluEntries(const GlResolver& resolve);

    // An extension or version name: true when it is known and all the entry points it needs resolved
    // through wglGetProcAddress (so a context must be current). Loading stops at the first missing entry
    // point; slots before it keep what resolved, later ones what they held.
    bool loadExtension(const char* name);

    // glNormal3f of the negated normal.
    void normal3fvNegated(const GLfloat* normal) const;

protected:
    // One entry point through wglGetProcAddress; null without that slot.
    GlProc procAddress(const char* name) const;

    // Stores the entry point in slot; true when it resolved.
    template <class Function>
    bool resolveExtension(Function& slot, const char* name)
    {
        slot = reinterpret_cast<Function>(procAddress(name));
        return slot != nullptr;
    }

private:
    struct KnownExtension;
    static const KnownExtension kKnownExtensions[];

    bool loadVersion12();
    bool loadVersion13();
    bool loadVersion14();
    bool loadVersion15();
    bool loadArbMultitexture();
    bool loadArbOcclusionQuery();
    bool loadArbPointParameters();
    bool loadArbShaderObjects();
    bool loadArbTextureCompression();
    bool loadArbTransposeMatrix();
    bool loadArbVertexBufferObject();
    bool loadArbVertexProgram();
    bool loadArbVertexShader();
    bool loadArbWindowPos();
    bool loadExtBlendColor();
    bool loadExtBlendEquationSeparate();
    bool loadExtBlendFuncSeparate();
    bool loadExtBlendMinmax();
    bool loadExtCompiledVertexArray();
    bool loadExtDepthBoundsTest();
    bool loadExtFogCoord();
    bool loadExtMultiDrawArrays();
    bool loadExtPalettedTexture();
    bool loadExtPointParameters();
    bool loadExtSecondaryColor();
    bool loadExtStencilTwoSide();
    bool loadExtTextureObject();
    bool loadExtTexture3D();
    bool loadExtVertexArray();
    bool loadExtVertexWeighting();
    bool loadNvFence();
    bool loadNvFragmentProgram();
    bool loadNvHalfFloat();
    bool loadNvOcclusionQuery();
    bool loadNvPixelDataRange();
    bool loadNvPointSprite();
    bool loadNvPrimitiveRestart();
    bool loadNvRegisterCombiners();
    bool loadNvRegisterCombiners2();
    bool loadNvVertexArrayRange();
    bool loadNvVertexProgram();
    bool loadArbFramebufferObject();
    bool loadExtFramebufferObject();
    bool loadExtFramebufferMultisample();
    bool loadExtFramebufferBlit();
    bool loadArbDrawBuffers();
    bool loadWinSwapHint();
    bool loadWglArbBufferRegion();
    bool loadWglArbExtensionsString();
    bool loadWglArbPbuffer();
    bool loadWglArbPixelFormat();
    bool loadWglArbCreateContext();
    bool loadWglArbRenderTexture();
    bool loadWglExtExtensionsString();
    bool loadWglExtSwapControl();
    bool loadNvxConditionalRender();
};
