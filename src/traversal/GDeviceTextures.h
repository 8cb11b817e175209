#pragma once
// The textures a render state makes, writes and reads in the device's own ways: textures adopted from device
// objects, written in place from other threads or drawn by GDI, images split into tiles, mip chains grown
// and shrunk a level at a time, and render targets saved as the device's image files (the Direct3D 9 back
// end has them). A state reaches it through GRenderState::deviceTextures(); the bodies here are the answers
// of a state that has none.

#include <cstdint>
#include <memory>
#include <vector>

class GImageBuffer;
class GTextureHandle;
class GWritableTexture;
struct GTextureTiling;
struct IUnknown;

class GDeviceTextures {
public:
    GDeviceTextures() = default;
    GDeviceTextures(const GDeviceTextures&) = delete;
    GDeviceTextures& operator=(const GDeviceTextures&) = delete;
    virtual ~GDeviceTextures() = default;

    // Makes a handle's device texture again from what it was made from; false where the state cannot,
    // and the texture node then loads it anew.
    virtual bool restoreTexture(GTextureHandle& handle);
    // The first level of the handle's device texture as 0xAARRGGBB pixels, rows top first, with its pixel
    // format code; false where the state does not read device textures back.
    virtual bool readTextureLevel0(GTextureHandle& handle, std::vector<uint32_t>& argb, int32_t& width,
                                   int32_t& height, int32_t& format);
    // A texture that GDI draws into through a device context, image width x height (below 1: the window's)
    // in a texture of textureWidth x textureHeight (below 1: the image's), format a device format code (0:
    // the state's choice). 1 made, 0 failed, -1 where the state makes none.
    virtual int32_t createDCTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height,
                                    int32_t textureWidth, int32_t textureHeight, bool wantAlpha, uint32_t flags);
    // A texture from a 32-bit DIB's pixels (B, G, R, A bytes, rows as stored, |height| of them) whose colour
    // is white and alpha the coverage: in A8R8G8B8 with fullColorFormat, else in the device's alpha format.
    // 1 made, 0 failed, -1 where the state takes no DIB.
    virtual int32_t createTextureFromDib(GTextureHandle& handle, int32_t width, int32_t height, const void* pixels,
                                         bool fullColorFormat);
    // A new device texture object in the state's texture list, held by handle; false where the state
    // makes none.
    virtual bool newTexture(GTextureHandle& handle);
    // An empty device texture of the pixel format code, width x height and level count in handle, every texel
    // fillArgb (0xAARRGGBB); false where the state makes none.
    virtual bool createEmptyTexture(GTextureHandle& handle, int32_t format, int32_t width, int32_t height,
                                    int32_t levels, uint32_t flags, uint32_t fillArgb);
    // The texture in handle for writes from other threads straight into the device's memory; null where the
    // back end writes none in place.
    virtual std::shared_ptr<GWritableTexture> writableTexture(GTextureHandle& handle);
    // Makes handle hold the device's texture object (a new texture of the state's list when handle holds none
    // usable), sized and formatted from its first level, marked stored top row first when flipped; false
    // where the state takes none.
    virtual bool setDeviceTexture(GTextureHandle& handle, IUnknown* object, bool flipped);
    // Makes handle hold the image as a grid of textures, row by row, each no larger than the device's largest
    // texture and maxTileWidth x maxTileHeight (a side used when above 31); false where the state does not
    // tile: the caller makes one texture.
    virtual bool createTiledTexture(GTextureHandle& handle, GImageBuffer& image, uint32_t flags, int32_t maxTileWidth,
                                    int32_t maxTileHeight);
    // How many tiles one image may become: 1 where the state does not tile.
    virtual int32_t textureTileLimit();
    // The grid of the texture in handle; false for a texture of one piece.
    virtual bool textureTiling(GTextureHandle& handle, GTextureTiling& tiling);
    // A tile's rectangle of image pixels (left, top, right, bottom); false past the tiles (always, without tiles).
    virtual bool textureTileRect(GTextureHandle& handle, int32_t tile, int32_t rect[4]);
    // Binds one tile of the texture in handle on the current unit; false without it (always, without tiles).
    virtual bool bindTextureTile(GTextureHandle& handle, int32_t tile);
    // Makes image the new finest level of the texture in handle: a texture of twice its size with a full mip
    // chain takes its levels one step down; false where the state keeps no chain to grow.
    virtual bool addFinerTextureLevel(GTextureHandle& handle, GImageBuffer& image);
    // Drops the finest level: a texture of half the size keeps the others; false where the state cannot.
    virtual bool dropFinestTextureLevel(GTextureHandle& handle);
    // Writes the render target (or texture) in handle as image files of the device's own kind (a BMP file for
    // an imageName ending in ".bmp"): its first level to imageName and, when it draws with one, its depth
    // surface to depthName (null: none; depthWritten tells). 1 written, 0 failed, -1 where the state writes
    // none: the caller writes the pixels it reads back.
    virtual int32_t saveTargetImages(GTextureHandle& handle, const wchar_t* imageName, const wchar_t* depthName,
                                     bool& depthWritten);
};
