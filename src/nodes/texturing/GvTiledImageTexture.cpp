#include "nodes/texturing/GvTiledImageTexture.h"

#include <algorithm>
#include <limits>

#include "media/image/GImageBuffer.h"
#include "media/image/GImageFile.h"
#include "traversal/GRenderState.h"
#include "traversal/GTextureParams.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvTextureServices.h"

RT_DEFINE_TYPE(GvTiledImageTexture, GvImageTexture)
GV_DEFINE_FIELD_TABLE(GvTiledImageTexture)

GvTiledImageTexture::GvTiledImageTexture()
{
    markOutput(tileSize);
    markOutput(size);
    markOutput(aspect);
    // Tiles meet edge to edge: the texture never wraps, and the fields are not in the table.
    repeatS.setValue(false);
    repeatT.setValue(false);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
    table.addField(L"maxTileSize", maxTileSize, GvFieldEntry::kExposedField);
    table.addField(L"set_unload", setUnload, GvFieldEntry::kEventIn);
    table.addField(L"isLoaded", isLoaded, GvFieldEntry::kEventOut);
    table.addField(L"isFlipped", isFlipped, GvFieldEntry::kEventOut);
    table.addField(L"parameter", parameter, GvFieldEntry::kExposedField);
    table.addField(L"tileSize", tileSize, GvFieldEntry::kEventOut);
    table.addField(L"size", size, GvFieldEntry::kEventOut);
    table.addField(L"aspect", aspect, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}

GvTiledImageTexture::~GvTiledImageTexture() = default;

uint64_t GvTiledImageTexture::decodeCap(GvTextureServices* services) const
{
    const uint64_t cap = deviceImageCap(services);
    GRenderState* state = services != nullptr ? services->textureRenderState() : nullptr;
    const int32_t tilesLimit = state != nullptr ? std::max(state->deviceTextures().textureTileLimit(), 1) : 1;
    if (cap == 0 || cap > std::numeric_limits<uint64_t>::max() / uint64_t(tilesLimit))
        return cap;
    return cap * uint64_t(tilesLimit);
}

bool GvTiledImageTexture::tiles(GRenderState* state) const
{
    GString value;
    return state != nullptr && state->deviceTextures().textureTileLimit() > 1 && !findParameter(L"format", value);
}

int32_t GvTiledImageTexture::makeTiles(GRenderState& state, GImageBuffer& image)
{
    uint32_t flags = 0;
    GTextureParams params;
    startParameters(&state, flags, params);
    handle.release();
    const Point2d<float>& largest = maxTileSize.getValue();
    const auto side = [](float value) {
        return value >= 1.0f && value < 65536.0f ? static_cast<int32_t>(value) : 0;
    };
    GCriticalSectionLock hold(image.lock());
    if (!state.deviceTextures().createTiledTexture(handle, image, flags, side(largest.x), side(largest.y)))
        return 0;
    GTextureTiling tiling;
    if (state.deviceTextures().textureTiling(handle, tiling)) {
        size.setValue(static_cast<float>(tiling.imageWidth), static_cast<float>(tiling.imageHeight));
        tileSize.setValue(static_cast<float>(tiling.tileWidth), static_cast<float>(tiling.tileHeight));
        if (tiling.imageHeight > 0)
            aspect.setValue(static_cast<float>(tiling.imageWidth) / static_cast<float>(tiling.imageHeight));
    }
    takeCreatedTexture(flags);
    return 1;
}

int32_t GvTiledImageTexture::setFromImageFile(GTraversal& traversal, GImageFile& file)
{
    GRenderState* state = renderStateOf(traversal);
    if (!tiles(state))
        return GvImageTexture::setFromImageFile(traversal, file);
    if (file.image.pixels == nullptr)
        return 0;
    return makeTiles(*state, file.image);
}

int32_t GvTiledImageTexture::loadFromFile(GTraversal& traversal, const wchar_t* localFile, const wchar_t* fileUrl,
                                          int32_t fileType, int32_t flag, GImageBuffer* buffer)
{
    GRenderState* state = renderStateOf(traversal);
    if (!tiles(state))
        return GvImageTexture::loadFromFile(traversal, localFile, fileUrl, fileType, flag, buffer);
    GImageBuffer decoded;
    if (buffer == nullptr) {
        if (const uint64_t cap = decodeCap(textureServices()); cap != 0)
            decoded.allocationCap = std::min(cap, GImageBuffer::kDefaultAllocationCap);
        if (localFile == nullptr || localFile[0] == 0 || decoded.loadFile(fileType, localFile, nullptr) < 0)
            return 0;
        buffer = &decoded;
    }
    return makeTiles(*state, *buffer);
}
