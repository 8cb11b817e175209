#pragma once
// An image larger than the device allows, split into tiles of separate textures, row by row. Each tile
// keeps its rectangle of image pixels (left, top, right, bottom).

#include "base/GPoint.h"
#include "device/dx9/GDX9Texture.h"

#include <array>
#include <vector>

class GDX9TiledTexture : public GDX9Texture {
public:
    using TileRect = std::array<int32_t, 4>;

    ~GDX9TiledTexture() override;

    void releaseDeviceTexture() override;
    // The tile's corners in coordinates of the whole image; false for an index outside the tiles.
    virtual bool getTileCoordinates(int32_t index, Point3<float>& lower, Point3<float>& upper) const;

    void setImageSize(int32_t width, int32_t height, int32_t tileWidth, int32_t tileHeight);
    // The texture that stands for the whole picture where no tile is bound; the tiles stay.
    void setWholeTexture(IDirect3DBaseTexture9* texture, D3DPOOL pool);
    // Adds a tile holding its own reference to texture (which may be null).
    void addTile(IDirect3DTexture9* texture, const TileRect& rect);
    int32_t tileCount() const { return static_cast<int32_t>(tiles_.size()); }
    // The tile's texture; null at or past the count.
    IDirect3DTexture9* tile(int32_t index) const;
    // The tile's rectangle of image pixels; all 0 past the count.
    TileRect tileRect(int32_t index) const;

    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t tilesAcross = 0;
    int32_t tilesDown = 0;

private:
    void releaseTiles();

    std::vector<IDirect3DTexture9*> tiles_;
    std::vector<TileRect> rects_;
};
