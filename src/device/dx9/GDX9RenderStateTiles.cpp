#include "device/dx9/GDX9RenderState.h"

#include "device/dx9/GDX9TiledTexture.h"
#include "media/image/GImageBuffer.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <cstring>

// Images larger than the device's largest texture, held as a grid of textures row by row.

namespace {

constexpr int32_t kSmallestTileSide = 32;

// The tile side: the image's, held to the device's largest and to the asked one when it is 32 or more.
int32_t tileSide(int32_t image, int32_t largest, int32_t asked)
{
    int32_t side = std::min(image, std::max(largest, 1));
    if (asked >= kSmallestTileSide)
        side = std::min(side, asked);
    return side;
}

// The rectangle of source copied into tile (allocated here in source's format).
bool copyTile(const GImageBuffer& source, int32_t left, int32_t top, int32_t width, int32_t height, GImageBuffer& tile)
{
    if (tile.allocate(source.format, width, height, false) < 0)
        return false;
    const size_t rowBytes = size_t(width) * size_t(source.bytesPerPixel);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(tile.pixels + size_t(row) * size_t(tile.pitch),
                    source.pixels + size_t(top + row) * size_t(source.pitch) + size_t(left) * size_t(source.bytesPerPixel),
                    rowBytes);
    return true;
}

GDX9TiledTexture* tiledOf(GTextureHandle& handle)
{
    return dynamic_cast<GDX9TiledTexture*>(handle.texture());
}

}  // namespace

bool GDX9RenderState::createTiledTexture(GTextureHandle& handle, GImageBuffer& image, uint32_t flags,
                                         int32_t maxTileWidth, int32_t maxTileHeight)
{
    if (d3dDevice_ == nullptr || image.pixels == nullptr || image.width <= 0 || image.height <= 0)
        return false;
    // Tiles are cut at whole pixels: packed and paletted pixels are spread out first.
    if ((image.bytesPerPixel < 1 || image.paletteCount > 0) && image.convertToRgba() < 0)
        return false;
    if (image.bytesPerPixel < 1 || image.pitch < image.width * image.bytesPerPixel)
        return false;
    const int32_t tileWidth = tileSide(image.width, textureOptions_.maxWidth, maxTileWidth);
    const int32_t tileHeight = tileSide(image.height, textureOptions_.maxHeight, maxTileHeight);
    auto* tiled = new GDX9TiledTexture;
    textures_.push_back(tiled);
    handle.assign(tiled);
    tiled->setImageSize(image.width, image.height, tileWidth, tileHeight);
    bool made = true;
    uint32_t pieceFlags = 0;
    int32_t pieceFormat = 0;
    for (int32_t top = 0; made && top < image.height; top += tileHeight) {
        for (int32_t left = 0; made && left < image.width; left += tileWidth) {
            const int32_t width = std::min(tileWidth, image.width - left);
            const int32_t height = std::min(tileHeight, image.height - top);
            GImageBuffer tile;
            GDX9Texture* piece = makeTexture();
            made = copyTile(image, left, top, width, height, tile) && fillTextureFromImage(*piece, tile, flags);
            if (made) {
                tiled->addTile(static_cast<IDirect3DTexture9*>(piece->deviceTexture()),
                               {left, top, left + width, top + height});
                pieceFlags = piece->flags;
                pieceFormat = piece->pixelFormat;
            }
            deleteTexture(piece);
        }
    }
    if (!made) {
        handle.release();
        return false;
    }
    // Other geometry than a bitmap draws the whole picture as one texture, fitted to the device as any is.
    GDX9Texture* whole = makeTexture();
    if (fillTextureFromImage(*whole, image, flags))
        tiled->setWholeTexture(whole->deviceTexture(), whole->pool());
    deleteTexture(whole);
    // The image's own size: what a bitmap of it measures.
    tiled->allocatedWidth = tiled->usedWidth = static_cast<int16_t>(std::min(image.width, int32_t{INT16_MAX}));
    tiled->allocatedHeight = tiled->usedHeight = static_cast<int16_t>(std::min(image.height, int32_t{INT16_MAX}));
    tiled->pixelFormat = pieceFormat;
    tiled->textureKind = GTexture::kKind2D;
    constexpr uint32_t kPieceState = 0x04 | 0x08 | 0x20 | GTexture::kUpsideDown;
    tiled->flags = (tiled->flags & ~(kPieceState | GTexture::kInvalid | 0x02u)) | (pieceFlags & kPieceState);
    return true;
}

bool GDX9RenderState::textureTiling(GTextureHandle& handle, GTextureTiling& tiling)
{
    const GDX9TiledTexture* tiled = tiledOf(handle);
    if (tiled == nullptr || tiled->tileCount() == 0)
        return false;
    tiling = {tiled->imageWidth, tiled->imageHeight, tiled->tileWidth, tiled->tileHeight, tiled->tilesAcross,
              tiled->tilesDown};
    return true;
}

bool GDX9RenderState::textureTileRect(GTextureHandle& handle, int32_t tile, int32_t rect[4])
{
    const GDX9TiledTexture* tiled = tiledOf(handle);
    if (tiled == nullptr || tile < 0 || tile >= tiled->tileCount())
        return false;
    const GDX9TiledTexture::TileRect r = tiled->tileRect(tile);
    std::copy(r.begin(), r.end(), rect);
    return true;
}

bool GDX9RenderState::bindTextureTile(GTextureHandle& handle, int32_t tile)
{
    GDX9TiledTexture* tiled = tiledOf(handle);
    return tiled != nullptr && tiled->tile(tile) != nullptr && bindTextureTile(*tiled, tile);
}
