#pragma once

// A texture of the OpenGL render state: image, movie and file textures, wrapped GL names, cube maps, empty
// textures and (through the render-target kinds) textures that are drawn into. The render state lists
// every one it makes; the GL object comes and goes with loads and releases while the record stays.

#include <cstdint>

#include "device/opengl/GOpenGLCalls.h"
#include "traversal/GTexture.h"

class GImageBuffer;
class GTextureParams;
class GglRenderState;

class GglTexture : public GTexture {
public:
    // Flags word.
    static constexpr uint32_t kReleasedForReload = 0x1;
    static constexpr uint32_t kLoadFailed = 0x2;
    static constexpr uint32_t kHasAlpha = 0x4;
    static constexpr uint32_t kAlphaInUse = 0x8;
    static constexpr uint32_t kMipmapped = 0x10;
    static constexpr uint32_t kGrey = 0x20;
    static constexpr uint32_t kReloadable = 0x40;
    static constexpr uint32_t kBound = 0x80;
    static constexpr uint32_t kPersistent = 0x400;

    // Creation flags.
    static constexpr uint32_t kCreateFlip = 0x10;
    static constexpr uint32_t kCreateThreshold256 = 0x40;
    static constexpr uint32_t kCreateThreshold512 = 0x80;
    static constexpr uint32_t kCreateNoMipmaps = 0x100;
    static constexpr uint32_t kCreateNoCompression = 0x200;
    static constexpr uint32_t kCreatePad = 0x400;
    static constexpr uint32_t kCreateNewObject = 0x1000;
    static constexpr uint32_t kCreateRectangle = 0x2000;
    static constexpr uint32_t kCreateAlphaInUse = 0x8000;
    static constexpr uint32_t kCreateFboMipmaps = 0x40000;
    static constexpr uint32_t kCreateMipmaps = 0x80000;
    static constexpr uint32_t kCreateDepthTexture = 0x100000;
    static constexpr uint32_t kCreateNoAutoMipmaps = 0x200000;
    static constexpr uint32_t kCreateCompression = 0x400000;
    static constexpr uint32_t kCreateSamplerParams = 0x1000000;
    static constexpr uint32_t kCreatePersistent = 0x2000000;

    // Texture kinds (setKind); the GTexture kind field holds them.
    static constexpr int16_t kKind1D = 0;
    static constexpr int16_t kKindRectangle = 2;
    static constexpr int16_t kKindCube = 5;
    static constexpr int16_t kKind3D = 6;

    // How the texture is drawn into, for render-to-texture.
    enum class RenderKind { none, framebuffer, framebufferExt, pixelBuffer };

    GglTexture() = default;
    ~GglTexture() override = default;

    void releaseDeviceTexture() override { release(); }
    void usedScale(float& u, float& v) const override;  // coordScale
    bool maxCoordinate(float& u, float& v, float& w) const override;  // scaleRecord
    void textureMatrix(Matrix& matrix) const override;
    float texelSize() const override;
    bool isValid() const override { return glName != 0; }
    bool hasAlpha() const override { return hasFlag(kHasAlpha); }
    bool isGrey() const override { return hasFlag(kGrey); }
    bool creationFailed() const override { return hasFlag(kLoadFailed); }

    // Deletes the GL object through the owner.
    void release();
    virtual void releaseDevice(GglRenderState& state);
    virtual RenderKind renderKind() const { return RenderKind::none; }
    // A depth (and stencil) renderbuffer is attached.
    virtual bool hasRenderbuffer() const { return false; }

    void generateName(GglRenderState& state);
    void bind(GglRenderState& state);
    // Refused (false) for an unknown kind or one whose extension is missing; a change releases the GL object.
    bool setKind(GglRenderState& state, int32_t kind);

    bool createFromPixels(GglRenderState& state, int32_t format, int32_t width, int32_t height,
                          int32_t bytesPerPixel, const void* pixels, uint32_t creation);
    bool createFromImage(GglRenderState& state, GImageBuffer& image, uint32_t creation);
    bool uploadImage(GglRenderState& state, GImageBuffer& image, uint32_t creation);
    bool loadFile(GglRenderState& state, const wchar_t* url, int32_t type, const wchar_t* localFile,
                  GImageBuffer* image, uint32_t creation, const GTextureParams* params);

    bool isRectangle() const { return target == GL_TEXTURE_RECTANGLE_ARB; }
    bool hasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    void setFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
    // The alpha channel, and whether its texels were all found opaque.
    void setAlpha(bool alpha, bool opaqueTexels = false)
    {
        setFlag(kHasAlpha, alpha);
        setOpaqueTexels(alpha && opaqueTexels);
    }

    GLenum target = GL_TEXTURE_2D;
    // The GL texture name, 0 without a GL object (the GTexture name is the source URL).
    GLuint glName = 0;
    GglRenderState* owner = nullptr;
    uint32_t creationFlags = 0;
    int32_t bytesPerPixel = 0;

    // The file-type code of DDS files, which are loaded here rather than decoded.
    static constexpr int32_t kFileTypeDds = 42;

private:
    // A DDS file with its own mip levels, cube faces or volume slices; clears the flip request it takes.
    bool loadDds(GglRenderState& state, const wchar_t* localFile, uint32_t& creation);
    // Mip-maps and compression as the creation flags and the state ask.
    void wantedWork(GglRenderState& state, uint32_t creation, bool& mipmaps, bool& automatic, bool& compress) const;
    // Binds the texture on the active unit for a fill.
    void bindForFill(GglRenderState& state);
    // Clears GL's error flags; true when one of them said it ran out of memory.
    static bool takeOutOfMemory(GglRenderState& state);
    // The last steps of a fill: the upload into the bound texture and the filters.
    bool finishFill(GglRenderState& state, GLint internal, GLenum format, GLenum type, int32_t width,
                    int32_t height, const void* pixels, uint32_t creation, bool mipmaps, bool automatic,
                    bool alpha);
};
