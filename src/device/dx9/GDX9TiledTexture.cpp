#include "device/dx9/GDX9TiledTexture.h"

GDX9TiledTexture::~GDX9TiledTexture()
{
    releaseTiles();
}

void GDX9TiledTexture::releaseTiles()
{
    for (IDirect3DTexture9* tile : tiles_) {
        if (tile != nullptr)
            tile->Release();
    }
    tiles_.clear();
    rects_.clear();
}

void GDX9TiledTexture::releaseDeviceTexture()
{
    releaseTiles();
    GDX9Texture::releaseDeviceTexture();
}

void GDX9TiledTexture::setImageSize(int32_t width, int32_t height, int32_t tileWidthIn, int32_t tileHeightIn)
{
    imageWidth = width;
    imageHeight = height;
    tileWidth = tileWidthIn;
    tileHeight = tileHeightIn;
    tilesAcross = tileWidth > 0 ? (width + tileWidth - 1) / tileWidth : 0;
    tilesDown = tileHeight > 0 ? (height + tileHeight - 1) / tileHeight : 0;
}

void GDX9TiledTexture::setWholeTexture(IDirect3DBaseTexture9* texture, D3DPOOL pool)
{
    // Setting the device texture releases the tiles with it: they are kept aside meanwhile.
    std::vector<IDirect3DTexture9*> tiles;
    std::vector<TileRect> rects;
    tiles.swap(tiles_);
    rects.swap(rects_);
    setDeviceTexture(texture, pool);
    tiles_.swap(tiles);
    rects_.swap(rects);
}

void GDX9TiledTexture::addTile(IDirect3DTexture9* texture, const TileRect& rect)
{
    if (texture != nullptr)
        texture->AddRef();
    tiles_.push_back(texture);
    rects_.push_back(rect);
}

IDirect3DTexture9* GDX9TiledTexture::tile(int32_t index) const
{
    return index >= 0 && index < tileCount() ? tiles_[static_cast<size_t>(index)] : nullptr;
}

GDX9TiledTexture::TileRect GDX9TiledTexture::tileRect(int32_t index) const
{
    return index >= 0 && index < tileCount() ? rects_[static_cast<size_t>(index)] : TileRect{};
}

bool GDX9TiledTexture::getTileCoordinates(int32_t index, Point3<float>& lower, Point3<float>& upper) const
{
    if (index < 0 || index >= tileCount() || imageWidth <= 0 || imageHeight <= 0)
        return false;
    const TileRect& r = rects_[static_cast<size_t>(index)];
    const auto w = static_cast<float>(imageWidth);
    const auto h = static_cast<float>(imageHeight);
    lower = {static_cast<float>(r[0]) / w, static_cast<float>(r[1]) / h, 0.0f};
    upper = {static_cast<float>(r[2]) / w, static_cast<float>(r[3]) / h, 0.0f};
    return true;
}
