/*
 * Answers texture requests with a refusal, so a caller can ask without first testing what the
 * state supports. The refusal is false or null, or -1 where 0 would already mean an attempt that
 * failed. Handles, images and outputs stay as they were, apart from depthWritten in
 * saveTargetImages().
 */
#include "traversal/GDeviceTextures.h"

bool GDeviceTextures::restoreTexture(GTextureHandle&)
{
    return false;
}

bool GDeviceTextures::readTextureLevel0(GTextureHandle&, std::vector<uint32_t>&, int32_t&, int32_t&, int32_t&)
{
    return false;
}

int32_t GDeviceTextures::createDCTexture(GTextureHandle&, int32_t, int32_t, int32_t, int32_t, int32_t, bool, uint32_t)
{
    return -1;
}

int32_t GDeviceTextures::createTextureFromDib(GTextureHandle&, int32_t, int32_t, const void*, bool)
{
    return -1;
}

bool GDeviceTextures::newTexture(GTextureHandle&)
{
    return false;
}

bool GDeviceTextures::createEmptyTexture(GTextureHandle&, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t)
{
    return false;
}

std::shared_ptr<GWritableTexture> GDeviceTextures::writableTexture(GTextureHandle&)
{
    return nullptr;
}

bool GDeviceTextures::setDeviceTexture(GTextureHandle&, IUnknown*, bool)
{
    return false;
}

bool GDeviceTextures::createTiledTexture(GTextureHandle&, GImageBuffer&, uint32_t, int32_t, int32_t)
{
    return false;
}

int32_t GDeviceTextures::textureTileLimit()
{
    // One rather than 0, because an image that is not split still takes one texture.
    return 1;
}

bool GDeviceTextures::textureTiling(GTextureHandle&, GTextureTiling&)
{
    return false;
}

bool GDeviceTextures::textureTileRect(GTextureHandle&, int32_t, int32_t[4])
{
    return false;
}

bool GDeviceTextures::bindTextureTile(GTextureHandle&, int32_t)
{
    return false;
}

bool GDeviceTextures::addFinerTextureLevel(GTextureHandle&, GImageBuffer&)
{
    return false;
}

bool GDeviceTextures::dropFinestTextureLevel(GTextureHandle&)
{
    return false;
}

int32_t GDeviceTextures::saveTargetImages(GTextureHandle&, const wchar_t*, const wchar_t*, bool& depthWritten)
{
    // Cleared although nothing is written, so a caller that reads the flag after -1 does not see
    // its own earlier value.
    depthWritten = false;
    return -1;
}
