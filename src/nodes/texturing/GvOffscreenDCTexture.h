#pragma once

// A texture meant to be drawn with GDI. On Direct3D 9 its device texture has a GDI surface of its own and
// shows the back end's placeholder. On OpenGL the node keeps a memory device context whose 32-bit section
// (bottom row first) an embedding application may draw into; no device texture is made from it, so the shape
// draws untextured unless a thumbnail ImageTexture is shown in its place.

#include <cstdint>

#include "media/image/GMemoryDC.h"
#include "nodes/texturing/GvTexture.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GvOffscreenDCTexture : public GvTexture {
    RT_DECLARE_TYPE(GvOffscreenDCTexture);
    GV_DECLARE_FIELD_TABLE();

    // Surface side when neither the fields nor the render state give one.
    static constexpr int32_t kDefaultSide = 256;
    static constexpr int32_t kScreenDpi = 96;

    // The memory drawing surface: the pixels of the context's section.
    struct DrawingSurface {
        uint32_t* pixels = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        int32_t dpiX = kScreenDpi;
        int32_t dpiY = kScreenDpi;
        int32_t format = 22;
    };

    GvOffscreenDCTexture();
    ~GvOffscreenDCTexture() override;

    // The drawing surface at the fields' size; 0 when made, -1 when the size is refused or memory is short.
    int32_t createSurfaceTexture(GTraversal& traversal);

    int32_t load(GTraversal& traversal) override;
    int32_t apply(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;

    const DrawingSurface& surface() const { return surface_; }
    // The context whose section holds the surface's pixels, for GDI drawing.
    const GMemoryDC& memoryDC() const { return memoryDC_; }
    uint32_t creationFlags() const { return creationFlags_; }

    GvSFInt32 pixelWidth;
    GvSFInt32 pixelHeight;
    GvSFInt32 textureWidth;
    GvSFInt32 textureHeight;
    GvSFInt32 mipLevelLOD;
    GvSFBool transparent;
    GvSFBool setUnload;
    GvSFInt32 setLodIn;
    GvSFBool isLoaded;
    GvSFBool thumbEnabled;
    GvSFVec2f thumbSize;
    GvSFNode thumbTexture;
    GvSFBool showThumb;

protected:
    // For the application texture, which builds its own table.
    explicit GvOffscreenDCTexture(bool ownTable);
    bool isOutput(const GvField* field) const override { return field == &isLoaded || GvTexture::isOutput(field); }
    // The thumbnail ImageTexture, when thumbTexture holds one.
    GvTexture* thumbnail() const;
    void sendNotLoaded();
    void freeSurface()
    {
        surface_ = DrawingSurface();
        memoryDC_.release();
    }

private:
    void setDefaults();
    // A device texture GDI draws into, of the fields' format and sizes: 0, -1 when the back end refuses it,
    // -2 where it makes none.
    int32_t createDeviceTexture(GRenderState& state, int32_t width, int32_t height, uint32_t flags);

    DrawingSurface surface_;
    GMemoryDC memoryDC_;
};
