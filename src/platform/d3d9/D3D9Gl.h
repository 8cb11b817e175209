#pragma once
// The GL side of the real mode: one off-screen context per device with the entry points it draws with,
// looked up through the WGL layer, and the mapping of Direct3D formats to GL.

#include "platform/d3d9/D3D9Types.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <memory>

// name, return type, parameters
#define D3D9_GL_CALLS(X)                                                                                       \
    X(Enable, void, (GLenum))                                                                                  \
    X(Disable, void, (GLenum))                                                                                 \
    X(GetError, GLenum, ())                                                                                    \
    X(GetIntegerv, void, (GLenum, GLint*))                                                                     \
    X(GetString, const GLubyte*, (GLenum))                                                                     \
    X(Finish, void, ())                                                                                        \
    X(Flush, void, ())                                                                                         \
    X(Viewport, void, (GLint, GLint, GLsizei, GLsizei))                                                        \
    X(DepthRange, void, (GLdouble, GLdouble))                                                                  \
    X(Scissor, void, (GLint, GLint, GLsizei, GLsizei))                                                         \
    X(ClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                                  \
    X(ClearDepth, void, (GLdouble))                                                                            \
    X(ClearStencil, void, (GLint))                                                                             \
    X(Clear, void, (GLbitfield))                                                                               \
    X(ColorMask, void, (GLboolean, GLboolean, GLboolean, GLboolean))                                           \
    X(DepthMask, void, (GLboolean))                                                                            \
    X(DepthFunc, void, (GLenum))                                                                               \
    X(StencilMask, void, (GLuint))                                                                             \
    X(StencilFunc, void, (GLenum, GLint, GLuint))                                                              \
    X(StencilOp, void, (GLenum, GLenum, GLenum))                                                               \
    X(BlendFuncSeparate, void, (GLenum, GLenum, GLenum, GLenum))                                               \
    X(BlendEquationSeparate, void, (GLenum, GLenum))                                                           \
    X(BlendColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                                  \
    X(AlphaFunc, void, (GLenum, GLfloat))                                                                      \
    X(CullFace, void, (GLenum))                                                                                \
    X(FrontFace, void, (GLenum))                                                                               \
    X(PolygonMode, void, (GLenum, GLenum))                                                                     \
    X(PolygonOffset, void, (GLfloat, GLfloat))                                                                 \
    X(ShadeModel, void, (GLenum))                                                                              \
    X(PointSize, void, (GLfloat))                                                                              \
    X(ClipControl, void, (GLenum, GLenum))                                                                     \
    X(MatrixMode, void, (GLenum))                                                                              \
    X(LoadMatrixf, void, (const GLfloat*))                                                                     \
    X(LoadIdentity, void, ())                                                                                  \
    X(ClipPlane, void, (GLenum, const GLdouble*))                                                              \
    X(Lightfv, void, (GLenum, GLenum, const GLfloat*))                                                         \
    X(Lightf, void, (GLenum, GLenum, GLfloat))                                                                 \
    X(LightModelfv, void, (GLenum, const GLfloat*))                                                            \
    X(LightModeli, void, (GLenum, GLint))                                                                      \
    X(Materialfv, void, (GLenum, GLenum, const GLfloat*))                                                      \
    X(Materialf, void, (GLenum, GLenum, GLfloat))                                                              \
    X(ColorMaterial, void, (GLenum, GLenum))                                                                   \
    X(Color4f, void, (GLfloat, GLfloat, GLfloat, GLfloat))                                                     \
    X(SecondaryColor3f, void, (GLfloat, GLfloat, GLfloat))                                                     \
    X(Normal3f, void, (GLfloat, GLfloat, GLfloat))                                                             \
    X(Fogf, void, (GLenum, GLfloat))                                                                           \
    X(Fogi, void, (GLenum, GLint))                                                                             \
    X(Fogfv, void, (GLenum, const GLfloat*))                                                                   \
    X(TexEnvi, void, (GLenum, GLenum, GLint))                                                                  \
    X(TexEnvf, void, (GLenum, GLenum, GLfloat))                                                                \
    X(TexEnvfv, void, (GLenum, GLenum, const GLfloat*))                                                        \
    X(TexGeni, void, (GLenum, GLenum, GLint))                                                                  \
    X(ActiveTexture, void, (GLenum))                                                                           \
    X(ClientActiveTexture, void, (GLenum))                                                                     \
    X(GenTextures, void, (GLsizei, GLuint*))                                                                   \
    X(DeleteTextures, void, (GLsizei, const GLuint*))                                                          \
    X(BindTexture, void, (GLenum, GLuint))                                                                     \
    X(TexParameteri, void, (GLenum, GLenum, GLint))                                                            \
    X(TexImage2D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))          \
    X(TexSubImage2D, void, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))       \
    X(TexImage3D, void, (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(CompressedTexImage2D, void, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))      \
    X(GetTexImage, void, (GLenum, GLint, GLenum, GLenum, void*))                                               \
    X(GetCompressedTexImage, void, (GLenum, GLint, void*))                                                     \
    X(GenerateMipmap, void, (GLenum))                                                                          \
    X(PixelStorei, void, (GLenum, GLint))                                                                      \
    X(ReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                               \
    X(ReadBuffer, void, (GLenum))                                                                              \
    X(GenSamplers, void, (GLsizei, GLuint*))                                                                   \
    X(DeleteSamplers, void, (GLsizei, const GLuint*))                                                          \
    X(BindSampler, void, (GLuint, GLuint))                                                                     \
    X(SamplerParameteri, void, (GLuint, GLenum, GLint))                                                        \
    X(SamplerParameterf, void, (GLuint, GLenum, GLfloat))                                                      \
    X(SamplerParameterfv, void, (GLuint, GLenum, const GLfloat*))                                              \
    X(GenFramebuffers, void, (GLsizei, GLuint*))                                                               \
    X(DeleteFramebuffers, void, (GLsizei, const GLuint*))                                                      \
    X(BindFramebuffer, void, (GLenum, GLuint))                                                                 \
    X(FramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint))                                     \
    X(FramebufferRenderbuffer, void, (GLenum, GLenum, GLenum, GLuint))                                         \
    X(CheckFramebufferStatus, GLenum, (GLenum))                                                                \
    X(DrawBuffers, void, (GLsizei, const GLenum*))                                                             \
    X(BlitFramebuffer, void, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))     \
    X(GenRenderbuffers, void, (GLsizei, GLuint*))                                                              \
    X(DeleteRenderbuffers, void, (GLsizei, const GLuint*))                                                     \
    X(BindRenderbuffer, void, (GLenum, GLuint))                                                                \
    X(RenderbufferStorage, void, (GLenum, GLenum, GLsizei, GLsizei))                                           \
    X(RenderbufferStorageMultisample, void, (GLenum, GLsizei, GLenum, GLsizei, GLsizei))                       \
    X(GenBuffers, void, (GLsizei, GLuint*))                                                                    \
    X(DeleteBuffers, void, (GLsizei, const GLuint*))                                                           \
    X(BindBuffer, void, (GLenum, GLuint))                                                                      \
    X(BufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                                             \
    X(BufferSubData, void, (GLenum, GLintptr, GLsizeiptr, const void*))                                        \
    X(GetBufferSubData, void, (GLenum, GLintptr, GLsizeiptr, void*))                                          \
    X(EnableClientState, void, (GLenum))                                                                       \
    X(DisableClientState, void, (GLenum))                                                                      \
    X(VertexPointer, void, (GLint, GLenum, GLsizei, const void*))                                              \
    X(NormalPointer, void, (GLenum, GLsizei, const void*))                                                     \
    X(ColorPointer, void, (GLint, GLenum, GLsizei, const void*))                                               \
    X(SecondaryColorPointer, void, (GLint, GLenum, GLsizei, const void*))                                      \
    X(TexCoordPointer, void, (GLint, GLenum, GLsizei, const void*))                                            \
    X(DrawArrays, void, (GLenum, GLint, GLsizei))                                                              \
    X(DrawElementsBaseVertex, void, (GLenum, GLsizei, GLenum, const void*, GLint))                             \
    X(DrawRangeElementsBaseVertex, void, (GLenum, GLuint, GLuint, GLsizei, GLenum, const void*, GLint))        \
    X(DrawElementsInstancedBaseVertex, void, (GLenum, GLsizei, GLenum, const void*, GLsizei, GLint))           \
    X(VertexAttribDivisor, void, (GLuint, GLuint))                                                             \
    X(GenQueries, void, (GLsizei, GLuint*))                                                                    \
    X(DeleteQueries, void, (GLsizei, const GLuint*))                                                           \
    X(BeginQuery, void, (GLenum, GLuint))                                                                      \
    X(EndQuery, void, (GLenum))                                                                                \
    X(GetQueryObjectuiv, void, (GLuint, GLenum, GLuint*))                                                    \
    X(CreateShader, GLuint, (GLenum))                                                                          \
    X(ShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))                               \
    X(CompileShader, void, (GLuint))                                                                           \
    X(GetShaderiv, void, (GLuint, GLenum, GLint*))                                                             \
    X(GetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                            \
    X(DeleteShader, void, (GLuint))                                                                            \
    X(CreateProgram, GLuint, ())                                                                               \
    X(AttachShader, void, (GLuint, GLuint))                                                                    \
    X(LinkProgram, void, (GLuint))                                                                             \
    X(GetProgramiv, void, (GLuint, GLenum, GLint*))                                                            \
    X(GetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                                           \
    X(DeleteProgram, void, (GLuint))                                                                           \
    X(UseProgram, void, (GLuint))                                                                              \
    X(GetUniformLocation, GLint, (GLuint, const GLchar*))                                                      \
    X(Uniform1i, void, (GLint, GLint))                                                                         \
    X(Uniform2f, void, (GLint, GLfloat, GLfloat))                                                              \
    X(GetUniformBlockIndex, GLuint, (GLuint, const GLchar*))                                                   \
    X(UniformBlockBinding, void, (GLuint, GLuint, GLuint))                                                     \
    X(BindBufferBase, void, (GLenum, GLuint, GLuint))                                                          \
    X(VertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                     \
    X(EnableVertexAttribArray, void, (GLuint))                                                                 \
    X(DisableVertexAttribArray, void, (GLuint))                                                                \
    X(VertexAttrib4f, void, (GLuint, GLfloat, GLfloat, GLfloat, GLfloat))                                     \
    X(UniformMatrix4fv, void, (GLint, GLsizei, GLboolean, const GLfloat*))

struct D3D9GlCalls {
#define D3D9_GL_MEMBER(name, result, parameters) result(*name) parameters = nullptr;
    D3D9_GL_CALLS(D3D9_GL_MEMBER)
#undef D3D9_GL_MEMBER
};

struct HDC__;
struct HGLRC__;
struct HPBUFFERARB__;

// One GL context on a small pixel buffer; everything draws into framebuffer objects. Made current on the
// calling thread by makeCurrent, left by release.
class D3D9GlContext {
public:
    // Null when the renderer cannot be loaded or gives no GL 4.5 compatibility context.
    static std::unique_ptr<D3D9GlContext> create();
    D3D9GlContext(const D3D9GlContext&) = delete;
    D3D9GlContext& operator=(const D3D9GlContext&) = delete;
    ~D3D9GlContext();

    // False when the context is current on another thread.
    bool makeCurrent();
    void release();
    const D3D9GlCalls& gl() const { return gl_; }
    const char* renderer() const { return renderer_; }
    int32_t maxTextureSize() const { return maxTextureSize_; }
    int32_t maxDrawBuffers() const { return maxDrawBuffers_; }
    int32_t maxSamples() const { return maxSamples_; }

private:
    D3D9GlContext() = default;

    HDC__* display_ = nullptr;
    HPBUFFERARB__* pbuffer_ = nullptr;
    HDC__* dc_ = nullptr;
    HGLRC__* context_ = nullptr;
    D3D9GlCalls gl_;
    char renderer_[128] = {};
    int32_t maxTextureSize_ = 0;
    int32_t maxDrawBuffers_ = 1;
    int32_t maxSamples_ = 0;
};

// How a Direct3D format is stored and moved in GL; internalFormat 0 for a format the layer does not map.
struct D3D9GlFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool compressed = false;
    bool depth = false;
    bool stencil = false;
};
D3D9GlFormat d3d9GlFormat(D3DFORMAT format);
// Bytes of one row of blocks (compressed) or pixels, and the number of such rows.
// The video formats offscreen plain surfaces hold: UYVY, YUY2, YUYV, YV12, NV12, AYUV. The planar ones
// (YV12, NV12) count a row of luma bytes as the pitch and their chroma as further rows.
bool d3d9IsYuvFormat(D3DFORMAT format);
uint32_t d3d9RowPitch(D3DFORMAT format, uint32_t width);
uint32_t d3d9RowCount(D3DFORMAT format, uint32_t height);
bool d3d9IsCompressed(D3DFORMAT format);
bool d3d9IsDepthFormat(D3DFORMAT format);
